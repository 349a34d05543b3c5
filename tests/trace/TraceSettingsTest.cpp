/*
 * Tests the shared trace settings block from outside. Each TraceTest starts with the main thread's
 * record set by SetOwnSettings(1, 2) in a fresh directory. It then calls the trace API and checks
 * three things: the records in the block, the captured debugger output and the lines of NEPI.Log.
 * Tests that need more processes start NEP_TRACE_HELPER through ChildProcess, which reports
 * "record <index> <pid>" on its standard output. The TraceLastProcess tests run without the
 * fixture. Their helpers get a block of their own through a suffix added to the shared-memory
 * suffix variable, so removing that block leaves this process's block alone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
// libstdc++'s regex trips a false maybe-uninitialized warning of g++ 12.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DebugCapture.h"
#include "NetNs.h"
#include "TraceTestSupport.h"
#include "platform/base/Process.h"
#include "platform/base/SharedMemory.h"
#include "platform/base/TextConv.h"
#include "platform/base/WFormat.h"
#include "trace/QVDebug.h"

namespace nep::test {
namespace {

// Every bit set, and passed as the context of each TracePrintf here, matching the contextFlags of
// 0xFFFFFFFF that SetOwnSettings writes.
constexpr DWORD kAll = 0xFFFFFFFF;

// Lets the captured wide diagnostics be compared with prefixes built from Hex3, which are narrow.
std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

TEST_F(TraceTest, AttachmentAtStartUsesTheDebugParameters) {
  ProcInfo* proc = OwnProcessRecord();
  ASSERT_NE(proc, nullptr);
  // One attachment only, the one made at start; SetOwnSettings in the fixture changes settings
  // without attaching again.
  EXPECT_EQ(proc->refCount, 1);
  EXPECT_EQ(proc->processId, GetCurrentProcessId());
  ThreadInfo& main = proc->threads[0];
  EXPECT_EQ(main.magic, QVDEBUG_THREAD_MAGIC);
  EXPECT_EQ(main.threadId, GetCurrentThreadId());
  EXPECT_EQ(main.refCount, 1);
  EXPECT_EQ(main.sinks, TRACE_TO_FILE);
  EXPECT_EQ(Wide(main.logFile), L"NEPI.Log");
  // Set by the program's global before the fixture changed them: see the block's other copy.
  EXPECT_EQ(proc->threads[1].threadId, 0u);
  wchar_t name[64];
  // The name takes the layout version, so checking the full name pins the version this build uses.
  WFormat(name, 64, QVDEBUG_BLOCK_NAME_FORMAT, QVDEBUG_LAYOUT_VERSION);
  EXPECT_EQ(std::wstring(name), L"QVDEBUG_PROCESS_CACHE_VERSION_01");
  struct stat st {};
  // NamedSharedMemoryPosixName gives the object's name, which on Linux appears under /dev/shm;
  // stat fails if the block was never created.
  ASSERT_EQ(stat(("/dev/shm" + NamedSharedMemoryPosixName(name)).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1037440);
  // Owner-only access; the refused-block test below shows that a block others can write is not
  // used.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceTest, DiagnosticsCarryThePrefixAndAreCut) {
  ClearDebugOutput();
  QVDebugOut(L"%s %d\n", L"note", 5);
  // 600 characters, far more than one diagnostic may carry.
  QVDebugOut(L"%s", std::wstring(600, L'x').c_str());
  std::vector<std::wstring> out = DebugOutputTexts();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], L"QV:  note 5\n");
  // The cut line is the five-character prefix plus 506 characters, 511 in all, and gets no newline
  // of its own.
  EXPECT_EQ(out[1], L"QV:  " + std::wstring(506, L'x'));
}

TEST_F(TraceTest, SettersReachEveryRecordInUse) {
  // TracePrintf attaches the worker, which never terminates, so its record stays in use after the
  // join: two records in use when the setters run.
  std::thread([] { TracePrintf(TRACE_MSG, kAll, L"takes a record\n"); }).join();
  ClearDebugOutput();
  QVDebugSetVerboseLevel(5);
  TraceSetTraceDetals(2);
  // Each setter announces itself once on the debugger output, whatever the number of records it
  // changes.
  EXPECT_EQ(DebugOutputTexts(),
            (std::vector<std::wstring>{L"QV:  QVDebugSetVerboseLevel(5)\n", L"QV:  TraceSetTraceDetals(2)\n"}));
  ProcInfo* proc = OwnProcessRecord();
  int inUse = 0;
  for (ThreadInfo& t : proc->threads) {
    // Free records are skipped by the setters and keep verbose level 0.
    if (t.threadId == 0) {
      EXPECT_EQ(t.verboseLevel, 0);
      continue;
    }
    ++inUse;
    EXPECT_EQ(t.verboseLevel, 5);
    EXPECT_EQ(t.detail, 2);
  }
  // The main thread's record and the worker's.
  EXPECT_EQ(inUse, 2);
}

TEST_F(TraceTest, SecondInitKeepsTheSettingsAndCounts) {
  // Settings the second TraceInitEx must leave untouched: detail 1, verbose level 7.
  SetOwnSettings(1, 7);
  EXPECT_EQ(TraceInitEx(), 1);
  ProcInfo* proc = OwnProcessRecord();
  // Both counts go from 1 to 2, though the settings are kept.
  EXPECT_EQ(proc->refCount, 2);
  EXPECT_EQ(OwnThreadRecord()->refCount, 2);
  EXPECT_EQ(OwnThreadRecord()->verboseLevel, 7);
  EXPECT_EQ(OwnThreadRecord()->detail, 1);
  std::vector<std::string> lines = ReadLogLines();
  // An entry line, the four-line notice and an exit line.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "I_O \\ TraceInitEx()");
  EXPECT_EQ(lines[1], "    | --- QVDEBUG -----------------------------------------------");
  EXPECT_EQ(lines[2], "    | QVDEBUG: Another thread has already attached to QVDEBUG");
  EXPECT_EQ(lines[3], "    | QVDEBUG: -> Debug parameters are ignored. Current settings are kept!");
  EXPECT_EQ(lines[4], "    | -----------------------------------------------------------");
  // The exit line carries the elapsed time with three decimals, so it is matched by pattern.
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(^I_O / TraceInitEx\(\) \([0-9]+\.[0-9]{3} sec\)$)")));

  ClearDebugOutput();
  // With both counts at 2 this only decrements; the record survives with count 1, whatever the
  // argument asks.
  TraceTerminate(1);
  // Ids are printed as Hex3 of the process id and the thread id, joined by "-".
  std::string prefix = "QV:  " + Hex3(GetCurrentProcessId()) + "-" + Hex3(GetCurrentThreadId()) + " TraceTerminate()";
  std::vector<std::wstring> out = DebugOutputTexts();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Utf8(out[0]), prefix + "\n");
  EXPECT_EQ(Utf8(out[1]), prefix + " Reference count - Process 2 -> 1 / Thread  2 -> 1\n");
  EXPECT_EQ(proc->refCount, 1);
  EXPECT_EQ(OwnThreadRecord()->refCount, 1);
}

// A worker that attaches and detaches: with 0 its record stays in use with its settings, with 1 it
// is freed.
TEST_F(TraceTest, TerminateFreesTheThreadRecordOnlyWhenAsked) {
  for (int freeRecord : {0, 1}) {
    DWORD id = 0;
    std::vector<std::wstring> out;
    std::thread([&] {
      id = GetCurrentThreadId();
      // Attaching first makes the worker's terminate the last reference; clearing after it keeps
      // only the terminate's output.
      TraceInitEx();
      ClearDebugOutput();
      TraceTerminate(freeRecord);
      out = DebugOutputTexts();
    }).join();
    ProcInfo* proc = OwnProcessRecord();
    EXPECT_EQ(proc->refCount, 1);
    ThreadInfo* record = nullptr;
    // Looked up by thread id, which a freed record no longer carries.
    for (ThreadInfo& t : proc->threads)
      if (t.threadId == id) record = &t;
    if (freeRecord == 1) {
      EXPECT_EQ(record, nullptr);
    } else {
      ASSERT_NE(record, nullptr);
      // With 0 the count reaches 0, but the record keeps its id and settings.
      EXPECT_EQ(record->refCount, 0);
      EXPECT_EQ(record->sinks, TRACE_TO_FILE);
    }
    // The header line, the count line and the last-reference notice, in both cases.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NE(out[2].find(L" TraceTerminate() Last reference for this thread was removed!\n"), std::wstring::npos);
  }
}

// The last process to leave removes the block; calls after that map a new one and find no
// attachment.
TEST(TraceLastProcess, DetachSequenceAndCallsAfterIt) {
  // The ".alone" suffix gives the helper a block of its own, so its removal cannot touch the block
  // this process is using.
  std::string suffix = std::string(kSharedMemorySuffixVariable) + "=" + getenv(kSharedMemorySuffixVariable) + ".alone";
  ChildProcess helper({NEP_TRACE_HELPER, "terminate"}, {suffix});
  std::string output = helper.ReadToEnd();
  ASSERT_EQ(helper.Wait(), 0) << output;
  std::string ids = Hex3(static_cast<DWORD>(helper.pid())) + "-001";
  std::string prefix = "QV:  " + ids + " TraceTerminate()";
  // The expected output traces the detach from counts 1 -> 0 through thread, process and block
  // removal. A setter called after it then finds no attachment and reports so.
  EXPECT_EQ(output, "removed 1\n" + prefix + "\n" + prefix + " Reference count - Process 1 -> 0 / Thread  1 -> 0\n" +
                        prefix + " Last reference for this thread was removed!\n" + prefix +
                        " Last reference for this process was removed!\n" + prefix +
                        " Last process was removed!\n"
                        "QV:  TraceSetTraceDetals(1)\n"
                        "QV:  QVDEBUG_GetProcInfoPtr() - ERROR function called before TraceInitInternal()\n");
}

// A block that other users could write, or another user's block planted under the name, is never
// used: the process keeps settings of its own, writes its log with the settings of a fresh
// attachment, and says so once on standard error. The planted block stays as it was.
TEST_F(TraceTest, RefusedBlockLeavesTheLogToSettingsOfItsOwn) {
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;
  } cases[] = {{"writable by others", 0666, false}, {"another user's", 0600, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root may hand the planted object to another user id.
    if (c.otherOwner && !MachineRoot())
      NEP_SKIP_UNLESS_CI("needs root with the machine's user ids (run as root) to plant another user's block");
    // Leaves only the helper's lines in the log read at the end.
    unlink("NEPI.Log");
    std::string suffix = std::string(getenv(kSharedMemorySuffixVariable)) + ".planted";
    wchar_t name[64];
    WFormat(name, 64, QVDEBUG_BLOCK_NAME_FORMAT, QVDEBUG_LAYOUT_VERSION);
    std::string posix = NamedSharedMemoryPosixName(name) + ".planted";
    const std::string planted = "planted settings";
    // O_EXCL makes planting fail on an existing block of that name rather than reuse it.
    int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Plain text, not a block; it is compared byte for byte after the helper has run.
    ASSERT_EQ(write(fd, planted.data(), planted.size()), static_cast<ssize_t>(planted.size()));
    if (c.otherOwner) {
      ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    }
    // The wanted mode is set after writing and chown; the object is created 0600.
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    close(fd);

    // Standard error is merged so the one-time note on it lands in output.
    ChildProcess helper({NEP_TRACE_HELPER, "diagnostics"}, {std::string(kSharedMemorySuffixVariable) + "=" + suffix},
                        true);
    std::string output = helper.ReadToEnd();
    EXPECT_EQ(helper.Wait(), 0);

    struct stat st {};
    // Mode, owner and contents must all be as planted.
    EXPECT_EQ(stat(("/dev/shm" + posix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    EXPECT_EQ(st.st_uid, c.otherOwner ? 65534u : geteuid());
    EXPECT_EQ(ReadFileBytes("/dev/shm" + posix), planted);
    // Removed here, since no trace process will remove an object it never used.
    shm_unlink(posix.c_str());

    const std::string note = "the shared trace settings block /dev/shm" + posix + " is not used";
    std::size_t first = output.find(note);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(note, first + 1), std::string::npos) << "said more than once: " << output;
    // The system's diagnostic goes to the debugger once: the process's own block holds from then on.
    const std::string failure = "QVDEBUG_GM_GetProcessCachePtr(): ERROR: Could not create file mapping object.|";
    first = output.find(failure);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(failure, first + 1), std::string::npos) << output;
    // No call found the process unattached: it fell back to settings of its own.
    EXPECT_EQ(output.find("called before TraceInitInternal"), std::string::npos) << output;
    std::vector<std::string> lines = ReadLogLines();
    ASSERT_EQ(lines.size(), 1u);
    // The helper's single line at error level.
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(: ERR  a line$)"))) << lines[0];
  }
}

// Two programs at once: each keeps its own record and settings; the block is cleared only by the
// first; both append to one log file line by line.
TEST_F(TraceTest, TwoProcessesShareTheBlock) {
  // Detail 2 for this process's own lines.
  SetOwnSettings(2, 2);
  TracePrintf(TRACE_ERR, kAll, L"from the test\n");
  ChildProcess helper({NEP_TRACE_HELPER, "line", "from the helper"});
  std::string report = helper.ReadLine();
  ASSERT_EQ(helper.Wait(), 0);
  TracePrintf(TRACE_ERR, kAll, L"test again\n");

  int ownIndex = RecordIndexOf(GetCurrentProcessId());
  // The helper takes the record right after this process's.
  EXPECT_EQ(report, "record " + std::to_string(ownIndex + 1) + " " + std::to_string(helper.pid()));
  EXPECT_EQ(OwnProcessRecord()->refCount, 1);
  EXPECT_EQ(OwnThreadRecord()->detail, 2);
  // The helper detached on exit and its record is free again.
  EXPECT_EQ(RecordIndexOf(static_cast<DWORD>(helper.pid())), -1) << "the helper left its record";

  std::vector<std::string> lines = ReadLogLines();
  // The test's two lines with the helper's line between them, in the order written.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" 0x???: ERR  from the test"), std::string::npos) << lines[0];
  // The helper's fresh attachment writes with the default detail mode 3 and its own ids.
  EXPECT_TRUE(std::regex_search(
      lines[1], std::regex(" " + Hex3(static_cast<DWORD>(helper.pid())) + "-001: ERR  from the helper$")))
      << lines[1];
  EXPECT_NE(lines[2].find(" 0x???: ERR  test again"), std::string::npos) << lines[2];
}

// A killed process cannot detach; its record is free again once the process is gone.
TEST_F(TraceTest, RecordOfAKilledProcessIsTakenAgain) {
  int ownIndex = RecordIndexOf(GetCurrentProcessId());
  ChildProcess first({NEP_TRACE_HELPER, "hold"});
  std::string report = first.ReadLine();
  int index = ownIndex + 1;
  // The holding helper takes the record after this process's and keeps it until its input closes.
  ASSERT_EQ(report, "record " + std::to_string(index) + " " + std::to_string(first.pid()));
  ProcInfo* block = QVDEBUG_GM_GetProcessCachePtr();
  EXPECT_EQ(block[index].refCount, 1);
  // SIGKILL gives the helper no chance to detach.
  first.Kill();
  first.Wait();
  EXPECT_EQ(block[index].processId, static_cast<DWORD>(first.pid())) << "nothing cleans up after a kill";

  ChildProcess second({NEP_TRACE_HELPER, "hold"});
  // The dead process's record is reused at the same index.
  EXPECT_EQ(second.ReadLine(), "record " + std::to_string(index) + " " + std::to_string(second.pid()));
  // Count 1, not 2: the dead holder's count was dropped when the record was taken.
  EXPECT_EQ(block[index].refCount, 1);
  EXPECT_EQ(block[index].threads[1].threadId, 0u) << "thread records of the dead process survived";
  // Closing the input tells the holding helper to leave.
  second.CloseInput();
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(RecordIndexOf(static_cast<DWORD>(second.pid())), -1);
  EXPECT_EQ(OwnProcessRecord()->refCount, 1);
}

// Programs started at the same moment never share a record; when all twenty are taken, a further
// program gets none and writes nothing, and the others go on.
TEST_F(TraceTest, ProcessesStartedTogetherTakeRecordsOfTheirOwnUpToTwenty) {
  SetOwnSettings(1, 2);
  std::vector<std::unique_ptr<ChildProcess>> holders;
  // This process holds one record, so these helpers take every other one. All are started before
  // any report is read, so they attach at about the same time.
  for (int i = 0; i < QVDEBUG_MAX_PROCESSES - 1; ++i)
    holders.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{NEP_TRACE_HELPER, "hold"}));
  // Any two helpers sharing an index would leave the set short of QVDEBUG_MAX_PROCESSES.
  std::set<int> indices{RecordIndexOf(GetCurrentProcessId())};
  for (auto& holder : holders) {
    std::string report = holder->ReadLine();
    std::smatch m;
    // "-?" admits "record -1", so a helper without a record fails on the count and not on the
    // pattern.
    ASSERT_TRUE(std::regex_match(report, m, std::regex("record (-?[0-9]+) ([0-9]+)"))) << report;
    EXPECT_EQ(m[2].str(), std::to_string(holder->pid()));
    indices.insert(std::stoi(m[1].str()));
  }
  EXPECT_EQ(indices.size(), static_cast<std::size_t>(QVDEBUG_MAX_PROCESSES));
  EXPECT_EQ(indices.count(-1), 0u);

  ChildProcess late({NEP_TRACE_HELPER, "line", "no record left"});
  // With every record taken, the late helper reports -1 and still exits with 0.
  EXPECT_EQ(late.ReadLine(), "record -1 " + std::to_string(late.pid()));
  EXPECT_EQ(late.Wait(), 0);
  TracePrintf(TRACE_ERR, kAll, L"still written\n");
  // Detail 1 writes the bare level and text; the late helper added nothing to the log.
  EXPECT_EQ(ReadLogLines(), std::vector<std::string>{"ERR  still written"});

  // Each holder leaves its record free on exit.
  for (auto& holder : holders) {
    holder->CloseInput();
    EXPECT_EQ(holder->Wait(), 0);
    EXPECT_EQ(RecordIndexOf(static_cast<DWORD>(holder->pid())), -1);
  }
}

// The count a killed process leaves behind holds nothing: the last live process to leave still
// removes the block.
TEST(TraceLastProcess, CountOfAKilledProcessDoesNotKeepTheBlock) {
  std::string suffix = std::string(getenv(kSharedMemorySuffixVariable)) + ".killed";
  std::vector<std::string> environment{std::string(kSharedMemorySuffixVariable) + "=" + suffix};
  wchar_t name[64];
  WFormat(name, 64, QVDEBUG_BLOCK_NAME_FORMAT, QVDEBUG_LAYOUT_VERSION);
  // The ".killed" block's path, created by the first helper to attach.
  std::string path = "/dev/shm" + NamedSharedMemoryPosixName(name) + ".killed";

  ChildProcess survivor({NEP_TRACE_HELPER, "hold"}, environment);
  // Index 0: the ".killed" block is fresh.
  ASSERT_EQ(survivor.ReadLine(), "record 0 " + std::to_string(survivor.pid()));
  ChildProcess killed({NEP_TRACE_HELPER, "hold"}, environment);
  ASSERT_EQ(killed.ReadLine(), "record 1 " + std::to_string(killed.pid()));
  killed.Kill();
  killed.Wait();
  // The survivor still holds the block.
  EXPECT_EQ(access(path.c_str(), F_OK), 0);

  survivor.CloseInput();
  EXPECT_EQ(survivor.Wait(), 0);
  // The killed helper's leftover count did not keep the block alive.
  EXPECT_EQ(access(path.c_str(), F_OK), -1) << "the block outlived its last process";
  // Cleanup for the case where the block outlived its processes.
  shm_unlink((NamedSharedMemoryPosixName(name) + ".killed").c_str());
}

}  // namespace
}  // namespace nep::test
