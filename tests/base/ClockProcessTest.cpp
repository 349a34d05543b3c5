#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "platform/base/Clock.h"
#include "platform/base/Process.h"

namespace {

// Both clocks are one: a reading of the millisecond clock lies between the counter's readings
// taken around it, however long the test waited in between (the figures are bench/'s).
TEST(Clock, CountersAgreeAndNeverGoBack) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000LL);
  for (DWORD pause : {0u, 1u, 5u}) {
    SCOPED_TRACE(pause);
    LARGE_INTEGER before{}, after{};
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    Sleep(pause);
    const DWORD ms = timeGetTime();
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_LE(before.QuadPart, after.QuadPart);
    // In milliseconds the counter wraps as the clock does; differences stay right across the wrap.
    const DWORD msBefore = static_cast<DWORD>(before.QuadPart / 1000000);
    const DWORD msAfter = static_cast<DWORD>(after.QuadPart / 1000000);
    EXPECT_LE(static_cast<DWORD>(ms - msBefore), static_cast<DWORD>(msAfter - msBefore));
  }
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(Clock, LocalTimeIsTheWallClock) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  SYSTEMTIME st{};
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, local.tm_year + 1900);
  EXPECT_EQ(st.wMonth, local.tm_mon + 1);
  EXPECT_LT(st.wHour, 24);
  EXPECT_LT(st.wMinute, 60);
  EXPECT_LT(st.wMilliseconds, 1000);
}

// Windows soon hands an ended thread's id to a new thread; the trace records rely on it.
TEST(ThreadIds, SmallAndReusedOnceTheirThreadEnded) {
  DWORD main = GetCurrentThreadId();
  EXPECT_NE(main, 0u);
  EXPECT_EQ(GetCurrentThreadId(), main);
  DWORD first = 0, second = 0;
  std::thread([&] { first = GetCurrentThreadId(); }).join();
  std::thread([&] { second = GetCurrentThreadId(); }).join();
  EXPECT_NE(first, main);
  EXPECT_EQ(first, second);
  EXPECT_LT(first, 100u);
}

TEST(ThreadIds, DistinctWhileTheThreadsLive) {
  constexpr int kThreads = 8;
  DWORD main = GetCurrentThreadId();
  std::vector<DWORD> ids(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> arrived{0};
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ids[i] = GetCurrentThreadId();
      ++arrived;
      while (arrived.load() < kThreads) std::this_thread::yield();
    });
  for (auto& t : threads) t.join();
  std::set<DWORD> distinct(ids.begin(), ids.end());
  distinct.insert(main);
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads + 1));
}

TEST(Process, WorkingSetFollowsTouchedMemory) {
  DWORD before = 0;
  ASSERT_TRUE(GetProcessWorkingSetKB(GetCurrentProcessId(), &before));
  EXPECT_GT(before, 0u);
  std::vector<char> block(64 << 20);
  volatile char* pages = block.data();  // writes the optimiser must keep
  for (std::size_t i = 0; i < block.size(); i += 4096) pages[i] = 1;
  DWORD after = 0;
  ASSERT_TRUE(GetProcessWorkingSetKB(GetCurrentProcessId(), &after));
  EXPECT_GE(after, before + 32 * 1024);
  DWORD untouched = 77;
  EXPECT_FALSE(GetProcessWorkingSetKB(0x7FFFFFF0u, &untouched));
  EXPECT_EQ(untouched, 77u);
}

// The figure of the own process is read from a file kept open; a forked child must measure its
// own memory, not the parent's.
TEST(Process, WorkingSetOfAForkedChildIsItsOwn) {
  DWORD parent = 0;
  ASSERT_TRUE(GetProcessWorkingSetKB(GetCurrentProcessId(), &parent));
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DWORD figures[2] = {0, 0};
    GetProcessWorkingSetKB(GetCurrentProcessId(), &figures[0]);
    std::vector<char> block(64 << 20);
    volatile char* pages = block.data();
    for (std::size_t i = 0; i < block.size(); i += 4096) pages[i] = 1;
    GetProcessWorkingSetKB(GetCurrentProcessId(), &figures[1]);
    (void)!write(report[1], figures, sizeof figures);
    _exit(0);
  }
  DWORD figures[2] = {};
  ASSERT_EQ(read(report[0], figures, sizeof figures), static_cast<ssize_t>(sizeof figures));
  waitpid(child, nullptr, 0);
  EXPECT_GT(figures[0], 0u);
  EXPECT_GE(figures[1], figures[0] + 32 * 1024);
  DWORD after = 0;
  ASSERT_TRUE(GetProcessWorkingSetKB(GetCurrentProcessId(), &after));
  EXPECT_LT(after, parent + 32 * 1024);
  close(report[0]);
  close(report[1]);
}

TEST(Process, AliveUntilItEnds) {
  EXPECT_TRUE(IsProcessAlive(GetCurrentProcessId()));
  EXPECT_FALSE(IsProcessAlive(0));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  EXPECT_TRUE(IsProcessAlive(static_cast<DWORD>(child)));
  kill(child, SIGKILL);
  // Ended but not yet reaped: counts as ended.
  EXPECT_TRUE(nep::test::WaitUntil([&] { return !IsProcessAlive(static_cast<DWORD>(child)); }));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(IsProcessAlive(static_cast<DWORD>(child)));
}

}  // namespace

namespace {

// The id is kept between calls; a forked child must still report its own.
TEST(Process, IdsInAForkedChild) {
  DWORD parent = GetCurrentProcessId();
  EXPECT_EQ(parent, static_cast<DWORD>(getpid()));
  DWORD parentThread = GetCurrentThreadId();
  std::thread([] { GetCurrentThreadId(); }).join();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DWORD values[3] = {GetCurrentProcessId(), GetCurrentThreadId(), 0};
    std::thread([&] { values[2] = GetCurrentThreadId(); }).join();
    (void)!write(report[1], values, sizeof values);
    _exit(0);
  }
  DWORD values[3] = {};
  ASSERT_EQ(read(report[0], values, sizeof values), static_cast<ssize_t>(sizeof values));
  waitpid(child, nullptr, 0);
  EXPECT_EQ(values[0], static_cast<DWORD>(child));
  EXPECT_EQ(values[1], parentThread);
  EXPECT_NE(values[2], parentThread);
  EXPECT_LT(values[2], 10u);
  close(report[0]);
  close(report[1]);
}

}  // namespace
