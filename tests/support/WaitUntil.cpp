/*
 * Polls a condition about once a millisecond until a steady-clock deadline.
 */
#include "WaitUntil.h"

#include <thread>

namespace nep::test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    // One last check after the deadline counts a condition met during the final sleep.
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace nep::test
