#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
// libstdc++'s regex trips a false maybe-uninitialized warning of g++ 12.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DebugCapture.h"
#include "TraceTestSupport.h"
#include "platform/base/Process.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace nep::test {
namespace {

constexpr DWORD kAll = 0xFFFFFFFF;

TEST_F(TraceTest, LevelsPassUpToTheVerboseLevelWithTheirTags) {
  struct Case {
    int verboseLevel;
    std::vector<std::string> lines;
  } cases[] = {
      {2, {"     text -1", "     text 0", "MSG  text 1", "ERR  text 2"}},
      {7,
       {"     text -1", "     text 0", "MSG  text 1", "ERR  text 2", "WRN  text 3", "USR  text 4", "     text 5",
        "I_O  text 6", "     text 7"}},
  };
  for (const Case& c : cases) {
    unlink("NEPI.Log");
    SetOwnSettings(1, c.verboseLevel);
    for (int level = -1; level <= 8; ++level) TracePrintf(level, kAll, L"text %d\n", level);
    EXPECT_EQ(ReadLogLines(), c.lines) << "verbose level " << c.verboseLevel;
  }
}

TEST_F(TraceTest, FiltersDropLinesSilently) {
  struct Case {
    DWORD contextFlags;
    DWORD mask;
    DWORD sinks;
    int detail;
    bool written;
  } cases[] = {
      {0x0000000F, 0x00000010, 4, 1, false},
      {0x0000000F, 0x00000011, 4, 1, true},
      {0x00000000, kAll, 4, 1, false},
      {kAll, kAll, 0, 1, false},
      {kAll, kAll, 4, 0, false},
      {kAll, kAll, 4, 5, true},
  };
  for (const Case& c : cases) {
    unlink("NEPI.Log");
    ThreadInfo* thread = OwnThreadRecord();
    thread->contextFlags = c.contextFlags;
    thread->sinks = c.sinks;
    thread->detail = c.detail;
    ClearDebugOutput();
    TracePrintf(TRACE_ERR, c.mask, L"line\n");
    EXPECT_EQ(!ReadLogLines().empty(), c.written)
        << std::hex << c.contextFlags << " " << c.mask << " " << c.sinks << " " << c.detail;
    EXPECT_TRUE(DebugOutputTexts().empty());
  }
}

TEST_F(TraceTest, PrefixOfEachDetailMode) {
  std::string ids = Hex3(GetCurrentProcessId()) + "-" + Hex3(GetCurrentThreadId());
  const std::string time = R"(([0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3})";

  SetOwnSettings(2, 2);
  TracePrintf(TRACE_ERR, kAll, L"detail two\n");
  SetOwnSettings(3, 2);
  OwnThreadRecord()->workingSetKB = 0;  // the first line of a record shows the whole figure as change
  TracePrintf(TRACE_MSG, kAll, L"detail three\n");
  std::vector<std::string> lines = ReadLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("^" + time + R"( 0x\?\?\?: ERR  detail two$)"))) << lines[0];
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      lines[1], m, std::regex("^" + time + R"( ([ 0-9]{7})K\(([ +0-9]{9})\) )" + ids + ": MSG  detail three$")))
      << lines[1];
  long figure = std::stol(m[2].str());
  EXPECT_GT(figure, 0);
  EXPECT_EQ(std::stol(m[3].str()), figure);
  EXPECT_NE(m[3].str().find('+'), std::string::npos);
  EXPECT_EQ(static_cast<long>(OwnThreadRecord()->workingSetKB), figure);

  // While the working set stays, 21 blanks stand in for the figures so that the ids keep their column.
  const std::regex same("^" + time + " {21}" + ids + ": ERR  again$");
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    unlink("NEPI.Log");
    TracePrintf(TRACE_ERR, kAll, L"again\n");
    TracePrintf(TRACE_ERR, kAll, L"again\n");  // nothing allocated since the first
    lines = ReadLogLines();
    ASSERT_EQ(lines.size(), 2u);
    seen = std::regex_match(lines[1], same);
  }
  EXPECT_TRUE(seen) << lines[1];
}

// The figure is measured for every line that passes the filters, whatever the detail mode: a
// later detail-3 line, or a new thread that copies the record, measures its change against it.
// A dropped line measures nothing.
TEST_F(TraceTest, WorkingSetIsMeasuredForEveryWrittenLineOnly) {
  for (int detail : {1, 2}) {
    SetOwnSettings(detail, 2);
    OwnThreadRecord()->workingSetKB = 0;
    TracePrintf(TRACE_WRN, kAll, L"dropped\n");
    EXPECT_EQ(OwnThreadRecord()->workingSetKB, 0u) << "detail " << detail;
    TracePrintf(TRACE_ERR, kAll, L"written\n");
    DWORD now = 0;
    ASSERT_TRUE(GetProcessWorkingSetKB(GetCurrentProcessId(), &now));
    EXPECT_GT(OwnThreadRecord()->workingSetKB, 0u) << "detail " << detail;
    EXPECT_LE(OwnThreadRecord()->workingSetKB, now + 1024) << "detail " << detail;
  }
}

// A new thread's record copies record 0, the working-set figure included: its first change is
// measured against the main thread's last figure.
TEST_F(TraceTest, NewThreadStartsFromTheFirstRecord) {
  SetOwnSettings(3, 5);
  ThreadInfo* main = OwnThreadRecord();
  ASSERT_EQ(main, &OwnProcessRecord()->threads[0]);
  DWORD now = 0;
  ASSERT_TRUE(GetProcessWorkingSetKB(GetCurrentProcessId(), &now));
  main->workingSetKB = now + 5000;
  DWORD workerId = 0;
  ThreadInfo copy{};
  std::thread([&] {
    workerId = GetCurrentThreadId();
    ThreadInfo* own = OwnThreadRecord();
    if (own != nullptr) copy = *own;
    TracePrintf(TRACE_INFO, kAll, L"worker\n");
  }).join();
  EXPECT_EQ(copy.threadId, workerId);
  EXPECT_EQ(copy.sinks, main->sinks);
  EXPECT_EQ(copy.detail, 3);
  EXPECT_EQ(copy.verboseLevel, 5);
  EXPECT_EQ(copy.contextFlags, kAll);
  EXPECT_EQ(copy.workingSetKB, now + 5000);
  EXPECT_EQ(Wide(copy.logFile), L"NEPI.Log");
  EXPECT_EQ(copy.refCount, 0);

  std::vector<std::string> lines = ReadLogLines();
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[0], m, std::regex(R"( ([ 0-9]{7})K\(([ +\-0-9]{9})\) )")));
  EXPECT_EQ(std::stol(m[1].str()) - std::stol(m[2].str()), static_cast<long>(now + 5000));
  std::string worker(1, '-');
  worker += Hex3(workerId);
  worker += ":      worker";
  EXPECT_NE(lines[0].find(worker), std::string::npos) << lines[0];
}

// Without a record 0 to copy, a new thread's record keeps the defaults and writes nothing.
TEST_F(TraceTest, NewThreadWithoutRecordZeroWritesNothing) {
  ThreadInfo* main = &OwnProcessRecord()->threads[0];
  ASSERT_EQ(main, OwnThreadRecord());
  QVDEBUG_InitThreadInfo(main, 0);
  ThreadInfo copy{};
  std::thread([&] {
    TracePrintf(TRACE_MSG, kAll, L"worker\n");
    copy = *OwnThreadRecord();
  }).join();
  EXPECT_EQ(copy.sinks, 0u);
  EXPECT_EQ(copy.contextFlags, 0u);
  EXPECT_EQ(copy.verboseLevel, 0);
  EXPECT_EQ(copy.detail, 3);
  EXPECT_EQ(copy.logFile[0], 0);
  EXPECT_EQ(access("NEPI.Log", F_OK), -1);
  EXPECT_EQ(main->threadId, copy.threadId) << "the worker took the first free record";
  // The main thread takes record 0 again for the tests that follow.
  for (ThreadInfo& thread : OwnProcessRecord()->threads) QVDEBUG_InitThreadInfo(&thread, 0);
  EXPECT_EQ(OwnThreadRecord(), main);
}

// Every assembly step cuts at 1,023 characters; the cut takes the caller's "\n" with it.
TEST_F(TraceTest, LongTextIsCutAndRunsIntoTheNextLine) {
  std::wstring longText(2000, L'x');
  for (int detail : {1, 2, 3}) {
    unlink("NEPI.Log");
    SetOwnSettings(detail, 2);
    TracePrintf(TRACE_ERR, kAll, L"%s\n", longText.c_str());
    TracePrintf(TRACE_MSG, kAll, L"next\n");
    std::string bytes = ReadFileBytes("NEPI.Log");
    std::size_t tag = bytes.find("ERR  ");
    ASSERT_NE(tag, std::string::npos);
    std::size_t xs = bytes.find_first_not_of('x', tag + 5);
    EXPECT_EQ(xs, 1023u) << "detail " << detail;
    EXPECT_EQ(bytes.substr(bytes.size() - 11), "MSG  next\r\n");
    EXPECT_EQ(bytes.find("\r\n"), bytes.size() - 2) << "the first line kept its line end";
  }
}

TEST_F(TraceTest, TextWithoutLineEndRunsOnAndTextIsUtf8) {
  TracePrintf(TRACE_ERR, kAll, L"first ");
  TracePrintf(TRACE_ERR, kAll, L"Gr\u00FC\u00DFe %S \u20AC\n", "aus K\xC3\xB6ln");
  EXPECT_EQ(ReadFileBytes("NEPI.Log"),
            "ERR  first ERR  Gr\xC3\xBC\xC3\x9F"
            "e aus K\xC3\xB6ln \xE2\x82\xAC\r\n");
}

TEST_F(TraceTest, ScopesIndentTheLinesBetweenThem) {
  SetOwnSettings(1, 7);
  TraceEnterScope(TRACE_IO, kAll, L"outer %d\n", 1);
  TracePrintf(TRACE_ERR, kAll, L"in outer\n");
  TraceEnterScope(TRACE_IO, kAll, L"inner\n");
  TracePrintf(TRACE_ERR, kAll, L"in inner\n");
  TraceLeaveScope(TRACE_IO, kAll, L"inner\n");
  TraceLeaveScope(TRACE_IO, kAll, L"outer\n");
  TraceLeaveScope(TRACE_IO, kAll, L"unbalanced\n");
  EXPECT_EQ(ReadLogLines(),
            (std::vector<std::string>{"I_O \\ outer 1", "ERR | in outer", "I_O |\\ inner", "ERR || in inner",
                                      "I_O |/ inner", "I_O / outer", "I_O / unbalanced"}));
  EXPECT_EQ(OwnThreadRecord()->indent[0], 0);
}

TEST_F(TraceTest, IndentStopsGrowingAt1023) {
  SetOwnSettings(1, 7);
  OwnThreadRecord()->sinks = TRACE_TO_DEBUGGER;
  for (int i = 0; i < 1100; ++i) TraceEnterScope(TRACE_IO, kAll, L"s\n");
  EXPECT_EQ(Wide(OwnThreadRecord()->indent).size(), 1023u);
  ClearDebugOutput();
  TraceLeaveScope(TRACE_IO, kAll, L"s\n");
  EXPECT_EQ(Wide(OwnThreadRecord()->indent).size(), 1022u);
  std::vector<std::wstring> out = DebugOutputTexts();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], L"I_O " + std::wstring(1019, L'|'));  // 1,023 characters, the text cut away
}

TEST_F(TraceTest, ScopeObjectNeedsVerboseLevelSeven) {
  SetOwnSettings(1, 6);
  { CTraceScope scope(L"Quiet"); }
  TraceEnterScope(TRACE_IO, kAll, L"direct\n");
  TraceLeaveScope(TRACE_IO, kAll, L"direct\n");
  SetOwnSettings(1, 7);
  {
    CTraceScope scope(L"Download%s");
    TracePrintf(TRACE_ERR, kAll, L"inside\n");
  }
  std::vector<std::string> lines = ReadLogLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "I_O \\ direct");
  EXPECT_EQ(lines[1], "I_O / direct");
  EXPECT_EQ(lines[2], "I_O \\ Download%s()");
  EXPECT_EQ(lines[3], "ERR | inside");
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(^I_O / Download%s\(\) \([0-9]+\.[0-9]{3} sec\)$)"))) << lines[4];
}

TEST_F(TraceTest, EachLineGoesToTheCurrentDirectoryOfTheMoment) {
  TracePrintf(TRACE_ERR, kAll, L"first\n");
  {
    ScopedTempDir second;
    TracePrintf(TRACE_ERR, kAll, L"second\n");
    EXPECT_EQ(ReadLogLines(), std::vector<std::string>{"ERR  second"});
  }
  EXPECT_EQ(ReadLogLines(), std::vector<std::string>{"ERR  first"});
}

TEST_F(TraceTest, DebuggerAndConsoleSinks) {
  OwnThreadRecord()->sinks = TRACE_TO_DEBUGGER | TRACE_TO_CONSOLE;
  ClearDebugOutput();
  std::fflush(stdout);
  int saved = dup(1);
  int capture = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(capture, 1);
  TracePrintf(TRACE_ERR, kAll, L"to both \u00E9\n");
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(capture);
  EXPECT_EQ(ReadFileBytes("console.txt"), "ERR  to both \xC3\xA9\n");
  EXPECT_EQ(DebugOutputTexts(), std::vector<std::wstring>{L"ERR  to both \u00E9\n"});
  EXPECT_EQ(access("NEPI.Log", F_OK), -1);
}

TEST_F(TraceTest, UnopenableLogFileLosesOnlyTheFileLine) {
  ThreadInfo* thread = OwnThreadRecord();
  thread->sinks = TRACE_TO_FILE | TRACE_TO_DEBUGGER;
  WideToUtf16(L"no-such-dir/NEPI.Log", thread->logFile, QVDEBUG_LOGFILE_UNITS);
  ClearDebugOutput();
  TracePrintf(TRACE_ERR, kAll, L"kept\n");
  EXPECT_EQ(DebugOutputTexts(), std::vector<std::wstring>{L"ERR  kept\n"});
  EXPECT_EQ(access("no-such-dir", F_OK), -1);
}

// The log's name is relative and its directory may be writable by others: a link planted under
// that name is never followed, neither to a file the line would be appended to nor to one it would
// create. The line is lost for the file sink alone.
TEST_F(TraceTest, PlantedLogLinkIsNotFollowed) {
  OwnThreadRecord()->sinks = TRACE_TO_FILE | TRACE_TO_DEBUGGER;
  {
    std::FILE* victim = std::fopen("victim.txt", "w");
    ASSERT_NE(victim, nullptr);
    std::fputs("precious\n", victim);
    std::fclose(victim);
  }
  const char* targets[] = {"victim.txt", "created-through-link.txt"};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    unlink("NEPI.Log");
    ASSERT_EQ(symlink(target, "NEPI.Log"), 0);
    ClearDebugOutput();
    TracePrintf(TRACE_ERR, kAll, L"not through the link\n");
    EXPECT_EQ(DebugOutputTexts(), std::vector<std::wstring>{L"ERR  not through the link\n"});
  }
  EXPECT_EQ(ReadFileBytes("victim.txt"), "precious\n");
  EXPECT_EQ(access("created-through-link.txt", F_OK), -1);
}

// A FIFO planted under the log's name: the line is not written into it, and the writing thread
// does not wait in open() for a reader that never comes.
TEST_F(TraceTest, PlantedLogFifoDoesNotHoldTheWriter) {
  OwnThreadRecord()->sinks = TRACE_TO_FILE | TRACE_TO_DEBUGGER;
  unlink("NEPI.Log");
  ASSERT_EQ(mkfifo("NEPI.Log", 0600), 0);
  ClearDebugOutput();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    TracePrintf(TRACE_ERR, kAll, L"not into the fifo\n");
    done = true;
  });
  // Only a hung writer meets this limit; a reader then lets it go so the test fails instead of hanging.
  for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int reader = -1;
  if (!done) reader = open("NEPI.Log", O_RDONLY | O_NONBLOCK);
  writer.join();
  EXPECT_EQ(reader, -1) << "the writer waited in open() on the FIFO";
  if (reader >= 0) close(reader);
  EXPECT_EQ(DebugOutputTexts(), std::vector<std::wstring>{L"ERR  not into the fifo\n"});
  unlink("NEPI.Log");
}

// Windows hands an ended thread's id to the next thread, so a run's many discovery workers share
// few records; with ever-growing ids the twenty records would be gone after nineteen workers.
TEST_F(TraceTest, SuccessiveWorkersKeepWriting) {
  for (int i = 0; i < 30; ++i) std::thread([i] { TracePrintf(TRACE_MSG, kAll, L"worker %d\n", i); }).join();
  EXPECT_EQ(ReadLogLines().size(), 30u);
}

// Twenty records per process: while nineteen workers live beside the main thread, a further thread
// writes nothing, and the main thread goes on.
TEST_F(TraceTest, TwentyLiveThreadsAtMost) {
  constexpr int kWorkers = 20;
  std::atomic<int> written{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> workers;
  std::vector<DWORD> ids(kWorkers);
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      ids[i] = GetCurrentThreadId();
      TracePrintf(TRACE_MSG, kAll, L"worker %u\n", ids[i]);
      ++written;
      while (!release.load()) std::this_thread::yield();
    });
    while (written.load() <= i) std::this_thread::yield();  // one after the other: ids in order
  }
  TracePrintf(TRACE_MSG, kAll, L"main\n");
  release = true;
  for (auto& t : workers) t.join();
  std::vector<std::string> lines = ReadLogLines();
  ASSERT_EQ(lines.size(), 20u);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(lines[i], "MSG  worker " + std::to_string(ids[i]));
  EXPECT_EQ(lines[19], "MSG  main");
}

// Threads that take records at the same moment never share one.
TEST_F(TraceTest, SimultaneousThreadsGetRecordsOfTheirOwn) {
  constexpr int kWorkers = 12;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  std::vector<ThreadInfo*> records(kWorkers);
  for (int i = 0; i < kWorkers; ++i)
    workers.emplace_back([&, i] {
      GetCurrentThreadId();  // ids while all live: distinct
      ++ready;
      while (!go.load()) {
      }
      records[i] = OwnThreadRecord();
      TracePrintf(TRACE_MSG, kAll, L"w\n");
    });
  while (ready.load() < kWorkers) std::this_thread::yield();
  go = true;
  for (auto& t : workers) t.join();
  std::set<ThreadInfo*> distinct(records.begin(), records.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWorkers));
  EXPECT_EQ(distinct.count(nullptr), 0u);
  EXPECT_EQ(ReadLogLines().size(), static_cast<std::size_t>(kWorkers));
}

}  // namespace
}  // namespace nep::test
