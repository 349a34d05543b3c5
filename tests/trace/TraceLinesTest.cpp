#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "NetNs.h"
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

// Every assembly step cuts at 1,023 characters; the cut costs the text its last characters, never
// its line break, so the next line starts on a line of its own.
TEST_F(TraceTest, LongTextIsCutAndKeepsItsLineEnd) {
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
    EXPECT_EQ(xs, 1022u) << "detail " << detail;
    EXPECT_EQ(bytes.substr(xs, 2), "\r\n") << "detail " << detail;
    EXPECT_EQ(bytes.find("\r\n", xs + 2), bytes.size() - 2) << "detail " << detail;
    EXPECT_EQ(bytes.substr(bytes.size() - 11), "MSG  next\r\n") << "detail " << detail;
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
  EXPECT_EQ(out[0], L"I_O " + std::wstring(1018, L'|') + L"\n");  // 1,023 characters, the text cut away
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

// Values from outside (a container's path, a device's name, an adapter's name) never start a line
// of their own and bring no control character into the log: each is written escaped, in every
// sink, while the format's own line break stays one.
TEST_F(TraceTest, HostileValuesNeverStartALine) {
  const std::wstring forged = L"MSG  SendImage_V16: the firmware image download operation has succeeded!";
  const std::string forgedUtf8 = WideToUtf8(forged);
  struct Case {
    std::wstring value;
    std::string shown;
  } cases[] = {
      {L"c.vkd\n" + forged, "c.vkd\\n" + forgedUtf8},
      {L"c.vkd\r\n" + forged, "c.vkd\\r\\n" + forgedUtf8},
      {L"c.vkd\r" + forged, "c.vkd\\r" + forgedUtf8},
      {L"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {L"k\u009b2J\u0085x\u0080", "k\\x9b2J\\x85x\\x80"},
      {L"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {L"Kitchen \u202e)010000000020(\u202c \u2066x\u2069", "Kitchen \\u202e)010000000020(\\u202c \\u2066x\\u2069"},
      {L"del\x7f bell\x07 ff\x0c", "del\\x7f bell\\x07 ff\\x0c"},
      {std::wstring(L"cut\0\nforged", 11), "cut"},
      {L"tab\tand K\u00f6ln stay", "tab\tand K\xc3\xb6ln stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    unlink("NEPI.Log");
    TracePrintf(TRACE_ERR, kAll, L"PerformDownload_V16: the file %s cannot be found.\n", c.value.c_str());
    EXPECT_EQ(ReadFileBytes("NEPI.Log"), "ERR  PerformDownload_V16: the file " + c.shown + " cannot be found.\r\n");
  }

  // 8-bit text and characters alike; a C1 control in UTF-8 is one.
  unlink("NEPI.Log");
  TracePrintf(TRACE_ERR, kAll, L"%S|%S|%S|%c|%c|%hc\n", "a\nb",
              "\x1b[2J\xc2\x9b"
              "1m",
              "\xe2\x80\xa8", L'\n', L'\0', '\r');
  EXPECT_EQ(ReadFileBytes("NEPI.Log"), "ERR  a\\nb|\\x1b[2J\\x9b1m|\\u2028|\\n|\\x00|\\r\r\n");

  // A thousand line breaks fill the line, which keeps its own line end: the next line stands alone.
  unlink("NEPI.Log");
  const std::wstring breaks(1000, L'\n');
  TracePrintf(TRACE_ERR, kAll, L"SendImage_V16: the file %s cannot be read at offset %u.\n", breaks.c_str(), 0u);
  TracePrintf(TRACE_MSG, kAll, L"next\n");
  std::string bytes = ReadFileBytes("NEPI.Log");
  std::vector<std::string> lines = ReadLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 39), "ERR  SendImage_V16: the file \\n\\n\\n\\n\\n");
  EXPECT_EQ(lines[0].size(), 1022u);
  EXPECT_EQ(lines[1], "MSG  next");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 2);

  // Scope lines, the console and the debugger output get the same escaped line.
  unlink("NEPI.Log");
  SetOwnSettings(1, 7);
  OwnThreadRecord()->sinks = TRACE_TO_FILE | TRACE_TO_CONSOLE | TRACE_TO_DEBUGGER;
  ClearDebugOutput();
  std::fflush(stdout);
  int saved = dup(1);
  int capture = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(capture, 1);
  TraceEnterScope(TRACE_IO, kAll, L"device %s\n", L"Kitchen\n\x1b[2J");
  TraceLeaveScope(TRACE_IO, kAll, L"device %s\n", L"Kitchen\n\x1b[2J");
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(capture);
  EXPECT_EQ(ReadFileBytes("console.txt"), "I_O \\ device Kitchen\\n\\x1b[2J\nI_O / device Kitchen\\n\\x1b[2J\n");
  EXPECT_EQ(DebugOutputTexts(),
            (std::vector<std::wstring>{L"I_O \\ device Kitchen\\n\\x1b[2J\n", L"I_O / device Kitchen\\n\\x1b[2J\n"}));
  EXPECT_EQ(ReadLogLines(),
            (std::vector<std::string>{"I_O \\ device Kitchen\\n\\x1b[2J", "I_O / device Kitchen\\n\\x1b[2J"}));
}

// A new log is the user's alone: no other user can write lines into it.
TEST_F(TraceTest, NewLogIsCreatedForTheUserAlone) {
  const mode_t previous = umask(0);
  TracePrintf(TRACE_ERR, kAll, L"first\n");
  umask(previous);
  struct stat st {};
  ASSERT_EQ(stat("NEPI.Log", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
}

// A log that an earlier run left in the middle of a line (its disk was full, or it was killed
// while writing): the next line, of this run or of another, starts on a line of its own. A line
// end cut between its CR and its LF is finished instead.
TEST_F(TraceTest, LogLeftInTheMiddleOfALineGetsItsLineEnd) {
  struct Case {
    std::string left;
    std::string then;
  } cases[] = {
      {"ERR  half a li", "ERR  half a li\r\n"},
      {"ERR  all but its LF\r", "ERR  all but its LF\r\n"},
      {"ERR  whole\r\n", "ERR  whole\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    unlink("NEPI.Log");
    {
      std::FILE* planted = std::fopen("NEPI.Log", "w");
      ASSERT_NE(planted, nullptr);
      std::fputs(c.left.c_str(), planted);
      std::fclose(planted);
    }
    ChildProcess helper({NEP_TRACE_HELPER, "line", "next run"});
    helper.ReadToEnd();
    ASSERT_EQ(helper.Wait(), 0);
    std::string bytes = ReadFileBytes("NEPI.Log");
    ASSERT_EQ(bytes.substr(0, c.then.size()), c.then);
    const std::string next = "ERR  next run\r\n";
    EXPECT_EQ(bytes.substr(bytes.size() - next.size()), next) << bytes;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(c.then.begin(), c.then.end(), '\n') + 1);

    // The same for this process's next line after an earlier process's cut.
    unlink("NEPI.Log");
    {
      std::FILE* planted = std::fopen("NEPI.Log", "w");
      ASSERT_NE(planted, nullptr);
      std::fputs(c.left.c_str(), planted);
      std::fclose(planted);
    }
    TracePrintf(TRACE_ERR, kAll, L"this run\n");
    EXPECT_EQ(ReadFileBytes("NEPI.Log"), c.then + "ERR  this run\r\n");
  }
}

// A log another user made under the log's name, in a folder others may write (as /tmp), is theirs:
// no line goes into it, whatever its mode, and the program says so once on standard error, with
// the log's folder and its owner.
TEST_F(TraceTest, LogOfAnotherUserGetsNoLine) {
  if (!MachineRoot())
    NEP_SKIP_UNLESS_CI("needs root with the machine's user ids (run as root) to give a log to another user");
  ASSERT_EQ(chmod(".", 01777), 0);
  const std::string folder = std::filesystem::canonical(".").string();
  // Root does not write into a user's log, nor a user into root's or another user's, whether the
  // user may open it for writing or not.
  struct Case {
    uid_t owner;
    mode_t mode;
    bool asNobody;
  } cases[] = {{65534, 0666, false}, {65534, 0644, false}, {65534, 0600, false}, {0, 0666, true}, {0, 0644, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("owner " + std::to_string(c.owner) + ", mode " + std::to_string(c.mode) +
                 (c.asNobody ? ", run as nobody" : ", run as root"));
    if (c.asNobody && access("/usr/bin/setpriv", X_OK) != 0) NEP_SKIP_UNLESS_CI("setpriv is not installed");
    unlink("NEPI.Log");
    {
      int fd = open("NEPI.Log", O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      const std::string forged = "MSG  SendImage_V16: the firmware image download operation has succeeded!\r\n";
      ASSERT_EQ(write(fd, forged.data(), forged.size()), static_cast<ssize_t>(forged.size()));
      ASSERT_EQ(fchown(fd, c.owner, c.owner), 0);
      ASSERT_EQ(fchmod(fd, c.mode), 0);
      close(fd);
    }
    struct stat before {};
    ASSERT_EQ(stat("NEPI.Log", &before), 0);

    std::vector<std::string> command = {NEP_TRACE_HELPER, "line", "first", "second"};
    if (c.asNobody)
      command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ChildProcess helper(command, {}, true);
    const std::string output = helper.ReadToEnd();
    EXPECT_EQ(helper.Wait(), 0) << output;

    struct stat after {};
    ASSERT_EQ(stat("NEPI.Log", &after), 0);
    EXPECT_EQ(ReadFileBytes("NEPI.Log"),
              "MSG  SendImage_V16: the firmware image download operation has succeeded!\r\n");
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    const std::string note = "the trace log NEPI.Log in the folder " + folder + " belongs to ";
    const std::size_t first = output.find(note);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(note, first + 1), std::string::npos) << "said more than once: " << output;
    EXPECT_NE(output.find("(user id " + std::to_string(c.owner) + ")"), std::string::npos) << output;
  }
}

// A file system of a few pages mounted over a folder in a mount namespace of a child process: the
// test reaches it through the child's root, and it goes away with the child. The object makes the
// folder current for its life.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, std::size_t bytes) {
    const std::string absolute = std::filesystem::absolute(folder).string();
    if (mkdir(absolute.c_str(), 0700) != 0) {
      why_ = "cannot make " + absolute;
      return;
    }
    int ready[2], hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) {
      why_ = "no pipe";
      return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    const std::string uidMap = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1";
    const std::string gidMap = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1";
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(hold[1]);
      const char* failed = nullptr;
      // Root mounts in a mount namespace of its own; another user in a user namespace of its own
      // as well, where it is root.
      if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
          failed = "no mount namespace of its own";
        else if (!WriteAll("/proc/self/setgroups", "deny") || !WriteAll("/proc/self/uid_map", uidMap.c_str()) ||
                 !WriteAll("/proc/self/gid_map", gidMap.c_str()))
          failed = "no user ids in a user namespace";
      }
      if (failed == nullptr && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        failed = "the mounts cannot be made private";
      if (failed == nullptr && mount("tmpfs", absolute.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        failed = "tmpfs cannot be mounted";
      const char* answer = failed != nullptr ? failed : "ok";
      if (write(ready[1], answer, std::strlen(answer)) < 0) _exit(1);
      close(ready[1]);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char answer[128] = {};
    const ssize_t n = child_ > 0 ? read(ready[0], answer, sizeof answer - 1) : -1;
    close(ready[0]);
    if (n <= 0 || std::string(answer) != "ok") {
      why_ = n > 0 ? answer : "the child process failed";
      return;
    }
    previous_ = std::filesystem::current_path().string();
    const std::string path = "/proc/" + std::to_string(child_) + "/root" + absolute;
    if (chdir(path.c_str()) != 0) {
      why_ = "cannot enter " + path;
      return;
    }
    entered_ = true;
  }
  ~SmallDisk() {
    if (entered_ && chdir(previous_.c_str()) != 0) {
      // the former directory is gone; stay where we are
    }
    if (hold_ >= 0) close(hold_);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }
  bool Entered() const { return entered_; }
  const std::string& Why() const { return why_; }

 private:
  static bool WriteAll(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    close(fd);
    return whole;
  }
  pid_t child_ = -1;
  int hold_ = -1;
  bool entered_ = false;
  std::string previous_;
  std::string why_;
};

// A full disk takes a line's end: the line is lost in part, and the next line still starts on a
// line of its own.
TEST_F(TraceTest, LineCutByAFullDiskJoinsNoOtherLine) {
  constexpr off_t kPage = 4096;
  SmallDisk disk("disk", 4 * kPage);
  if (!disk.Entered()) NEP_SKIP_UNLESS_CI("no small file system can be mounted here (" << disk.Why() << ")");

  // The log fills its first page to 8 bytes short of its end.
  for (;;) {
    struct stat st {};
    const off_t size = stat("NEPI.Log", &st) == 0 ? st.st_size : 0;
    const off_t room = kPage - 8 - size;
    if (room == 0) break;
    ASSERT_GE(room, 7);
    // A line takes its text and 7 bytes ("ERR  " and CR LF).
    const std::wstring text(room - 7 <= 1000 ? room - 7 : 500, L'x');
    TracePrintf(TRACE_ERR, kAll, L"%s\n", text.c_str());
  }
  // The rest of the disk is taken.
  {
    int fd = open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string page(kPage, 'f');
    ssize_t n;
    while ((n = write(fd, page.data(), page.size())) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
  }
  TracePrintf(TRACE_ERR, kAll, L"%s\n", std::wstring(100, L'z').c_str());
  std::string bytes = ReadFileBytes("NEPI.Log");
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kPage)) << "the line was not cut by the full disk";
  EXPECT_EQ(bytes.substr(bytes.size() - 8), "ERR  zzz");

  ASSERT_EQ(unlink("filler"), 0);
  TracePrintf(TRACE_MSG, kAll, L"the next line\n");
  bytes = ReadFileBytes("NEPI.Log");
  EXPECT_EQ(bytes.substr(kPage - 8), "ERR  zzz\r\nMSG  the next line\r\n");
}
}  // namespace
}  // namespace nep::test
