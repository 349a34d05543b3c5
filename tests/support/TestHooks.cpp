// Definitions of the platform's link-time test hooks (platform/base/TestHooks.h), linked into
// every test program: tests never touch the shared-memory names of a real run, and what goes to
// the debugger output is kept for the tests to read instead of filling the system log.

#include "platform/base/TestHooks.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DebugCapture.h"

extern "C" const char* NepTestSharedMemorySuffix() {
  // Every test process gets blocks of its own; helper processes that it starts inherit the name
  // through the environment and so share its blocks.
  static const std::string* suffix = [] {
    const char* inherited = std::getenv(nep::test::kSharedMemorySuffixVariable);
    std::string value;
    if (inherited != nullptr && inherited[0] != 0) {
      value = inherited;
    } else {
      char own[48];
      std::snprintf(own, sizeof own, ".test%ld", static_cast<long>(getpid()));
      value = own;
      setenv(nep::test::kSharedMemorySuffixVariable, own, 1);
    }
    return new std::string(value);
  }();
  return suffix->c_str();
}

// Fixed while the program starts, before any test forks: a forked child keeps its parent's names.
[[maybe_unused]] static const char* const g_fixedSuffix = NepTestSharedMemorySuffix();

// Locks follow the blocks: a test process and the helpers it starts share them, other test
// processes (with the same simulated device) never meet them.
extern "C" const char* NepTestMachineLockSuffix() { return NepTestSharedMemorySuffix(); }

extern "C" bool NepTestDebugOutput(const wchar_t* text) {
  nep::test::RecordDebugOutput(text);
  return true;
}
