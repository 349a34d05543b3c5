#pragma once
// Fixtures of the trace tests: the calling thread's own record, set to known settings, in a fresh
// current directory; and helper processes that share the block.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "trace/TraceBlock.h"

namespace nep::test {

// This process's record in the block and the calling thread's record (the program's global
// attached the main thread before the tests began).
ProcInfo* OwnProcessRecord();
ThreadInfo* OwnThreadRecord();
int RecordIndexOf(DWORD processId);  // -1 when no record carries the id
std::wstring Wide(const char16_t* text);
std::string Hex3(DWORD value);  // "%03X"

// The current thread's record set to: file sink "NEPI.Log", the given detail and verbose level,
// all contexts, no indent.
void SetOwnSettings(int detail, int verboseLevel);
void FreeOtherThreadRecords();

class TraceTest : public ::testing::Test {
 protected:
  // Records that earlier tests' threads left taken are freed: each test starts as a program does.
  void SetUp() override {
    FreeOtherThreadRecords();
    SetOwnSettings(1, 2);
  }
  ScopedTempDir dir_;
};

// A process started from a program file with pipes to its standard input and output (with
// mergeStderr, its standard error goes to the output pipe as well).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
               bool mergeStderr = false);
  ~ChildProcess();
  std::string ReadLine();  // one line of its output, without "\n" ("" at its end)
  std::string ReadToEnd();
  void CloseInput();  // tells a holding helper to leave
  void Kill();        // SIGKILL
  int Wait();         // exit status, or 128 + signal
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

}  // namespace nep::test
