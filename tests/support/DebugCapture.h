#pragma once
// What the program sent to the debugger output (OutputDebugStringW), as the test hooks caught it,
// and the name under which test processes share their shared-memory blocks.

#include <string>
#include <vector>

namespace nep::test {

// Environment variable that carries the test's shared-memory suffix to helper processes.
inline constexpr const char* kSharedMemorySuffixVariable = "NEP_TEST_SHM_SUFFIX";

// Every text sent to the debugger output by this process, in order (thread-safe).
std::vector<std::wstring> DebugOutputTexts();
void ClearDebugOutput();
void RecordDebugOutput(const wchar_t* text);

}  // namespace nep::test
