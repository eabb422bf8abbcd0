// The job runner: controls while a job runs, the end of a job on the UI
// thread, the pause at a safe point while the user is asked, and the process
// priority after a job.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

#include "test_support.h"
#include "win/job_runner.h"

namespace plenvok::app {

namespace {

// These IDs serve both as the buttons' child IDs and as the values passed to setControls.
constexpr int kStartButton = 101;
constexpr int kAbortButton = 102;

// A window with a start and an abort button, standing in for a page.
struct FakePage {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
  HWND start = CreateWindowExW(0, L"BUTTON", L"Start", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, window,
                               reinterpret_cast<HMENU>(kStartButton), nullptr, nullptr);
  // The abort button starts disabled, matching the idle state the runner must restore after each
  // job.
  HWND abort = CreateWindowExW(0, L"BUTTON", L"Abort", WS_CHILD | WS_VISIBLE | WS_DISABLED, 60, 0, 50, 20, window,
                               reinterpret_cast<HMENU>(kAbortButton), nullptr, nullptr);
  plenvok::JobRunner runner;
  FakePage() {
    runner.attach(window);
    // Start controls are the ones disabled while a job runs; abort controls are the ones enabled,
    // as the first test checks.
    runner.setControls({kStartButton}, {kAbortButton});
  }
  ~FakePage() { DestroyWindow(window); }
};

}  // namespace

TEST(JobRunner, SwitchesTheControlsAndReportsTheResultOnTheUiThread) {
  FakePage page;
  // A manual-reset event, created unsignalled, holds the job so the busy state can be inspected.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD jobThread = 0, finishedThread = 0;
  int result = -1;
  page.runner.onFinished = [&](int r) {
    result = r;
    finishedThread = GetCurrentThreadId();
  };
  ASSERT_TRUE(page.runner.start([&] {
    jobThread = GetCurrentThreadId();
    WaitForSingleObject(release, INFINITE);
    return 7;
  }));
  EXPECT_TRUE(page.runner.busy());
  EXPECT_FALSE(IsWindowEnabled(page.start));
  EXPECT_TRUE(IsWindowEnabled(page.abort));
  // While a job runs, start refuses a second job and returns false.
  EXPECT_FALSE(page.runner.start([] { return 0; })) << "a second job while one runs";

  SetEvent(release);
  // The finish callback has run on this thread by the time waitUntilIdle returns, as the thread-id
  // check below shows.
  page.runner.waitUntilIdle();
  CloseHandle(release);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(finishedThread, GetCurrentThreadId());
  EXPECT_NE(jobThread, GetCurrentThreadId());
  EXPECT_TRUE(IsWindowEnabled(page.start));
  EXPECT_FALSE(IsWindowEnabled(page.abort));
  // A job that ends normally leaves no cancel request behind.
  EXPECT_FALSE(page.runner.cancelRequested());
  // The next job starts as before: the thread of the last one was released.
  ASSERT_TRUE(page.runner.start([] { return 3; }));
  page.runner.waitUntilIdle();
  EXPECT_EQ(result, 3);
}

TEST(JobRunner, TheJobWaitsAtItsCheckpointWhileTheUserIsAsked) {
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer ? "answered Yes" : "answered No");
    FakePage page;
    std::atomic<int> checkpoints{0};
    std::atomic<bool> stop{false};
    int result = -1;
    page.runner.onFinished = [&](int r) { result = r; };
    ASSERT_TRUE(page.runner.start([&] {
      while (!stop) {
        // checkpoint returns true once cancelling has been confirmed, and the job then ends with
        // -2.
        if (page.runner.checkpoint()) return -2;
        ++checkpoints;
        Sleep(1);
      }
      return 0;
    }));
    while (checkpoints < 3) Sleep(1);

    int passedWhileAsked = -1;
    // The callback stands in for the question dialog: it pumps messages for 150 ms and counts how
    // many checkpoints pass meanwhile.
    page.runner.askToCancel([&] {
      const int before = checkpoints;
      pumpMessages(150);
      passedWhileAsked = checkpoints - before;
      return answer;
    });
    // At most one checkpoint may pass, the one already under way; the job is held at its next
    // checkpoint until the answer comes.
    EXPECT_LE(passedWhileAsked, 1) << "the job went on while the question was open";
    if (!answer) {
      const int before = checkpoints;
      while (checkpoints < before + 3) Sleep(1);  // it goes on after No
      EXPECT_FALSE(page.runner.cancelRequested());
      stop = true;
    }
    page.runner.waitUntilIdle();
    // Yes ends the job through its checkpoint with -2; No lets it run until stop is set, so it
    // returns 0.
    EXPECT_EQ(result, answer ? -2 : 0);
  }
}

TEST(JobRunner, TheProcessPriorityOfAJobDoesNotOutliveIt) {
  FakePage page;
  const DWORD before = GetPriorityClass(GetCurrentProcess());
  DWORD during = 0;
  ASSERT_TRUE(page.runner.start([&] {
    // The priority class belongs to the whole process, so raising it on the job thread also
    // affects the test's thread.
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    during = GetPriorityClass(GetCurrentProcess());
    return 0;
  }));
  page.runner.waitUntilIdle();
  EXPECT_EQ(during, static_cast<DWORD>(HIGH_PRIORITY_CLASS));
  // After the job, the process is back at the class it had before the job started.
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), before);
}

}  // namespace plenvok::app
