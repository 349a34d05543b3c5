#pragma once
// Waiting in tests for a condition instead of for a fixed time: the wait ends as soon as the
// condition holds, and its limit is generous, so that only a hung test runs into it.

#include <chrono>
#include <functional>

namespace nep::test {

// Long enough for a loaded machine; a test that reaches it is stuck, not slow.
constexpr std::chrono::milliseconds kHangLimit{10000};

// Polls the condition (every millisecond or so) until it holds or the limit passes; true when it
// held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kHangLimit);

}  // namespace nep::test
