/*
 * Follows a CThread through its one life: StartThread launches Run and pauses, StopThread signals
 * the stop event and waits for Run to end, and the object cannot be started again. Run has to
 * watch GetStopEvent itself. The two helper classes differ in who stops the thread, the derived
 * destructor or the base one, and that decides what Run may touch.
 */
#include "Mendrake/CThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/sync/wait.h"

namespace {

// Works until told to stop, as the system's workers do.
class StopWatchingThread : public CThread {
 public:
  explicit StopWatchingThread(DWORD pauseMs = 0) : CThread(pauseMs) {}
  ~StopWatchingThread() override { StopThread(); }  // before this object's members go

  std::atomic<int> runs{0};
  std::atomic<bool> returned{false};

 protected:
  void Run() override {
    ++runs;
    platform::sync::WaitForSingleObject(GetStopEvent(), INFINITE);
    returned = true;
  }
};

TEST(ThreadTest, StartsOnceAndStopsByItsStopEvent) {
  StopWatchingThread thread;
  EXPECT_FALSE(thread.IsRunning());
  ASSERT_TRUE(thread.StartThread());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_NE(thread.GetThreadHandle(), nullptr);
  EXPECT_FALSE(thread.StartThread());

  EXPECT_TRUE(thread.StopThread());
  // The flag is set after the wait in Run, so it proves StopThread waited for Run to finish.
  EXPECT_TRUE(thread.returned);
  EXPECT_EQ(thread.runs, 1);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.GetThreadHandle(), nullptr);

  EXPECT_FALSE(thread.StopThread());
  EXPECT_FALSE(thread.StartThread());  // its stop event is gone with the first run
  EXPECT_EQ(thread.runs, 1);
}

TEST(ThreadTest, StopWithoutStartFails) {
  StopWatchingThread thread;
  EXPECT_FALSE(thread.StopThread());
}

TEST(ThreadTest, TheDefaultRunEndsAtOnceAndStopStillSucceeds) {
  CThread thread(0);
  // Run may be over before StopThread is called; a started thread still has to be stopped once,
  // and that succeeds.
  ASSERT_TRUE(thread.StartThread());
  EXPECT_TRUE(thread.StopThread());
  EXPECT_FALSE(thread.IsRunning());
}

// Leaves the stopping to CThread's destructor; Run() touches only what outlives the object.
class ReportingThread : public CThread {
 public:
  ReportingThread(std::atomic<bool>& started, std::atomic<bool>& returned)
      : CThread(0), m_started(&started), m_returned(&returned) {}

 protected:
  void Run() override {
    // The pointer and the handle are copied before the wait because the base destructor does the
    // stopping: when the wait ends, this class's members are already gone.
    std::atomic<bool>* returned = m_returned;
    HANDLE stop = GetStopEvent();
    *m_started = true;
    m_started->notify_all();
    platform::sync::WaitForSingleObject(stop, INFINITE);
    *returned = true;
  }

 private:
  std::atomic<bool>* m_started;
  std::atomic<bool>* m_returned;
};

TEST(ThreadTest, TheDestructorStopsARunningThread) {
  std::atomic<bool> started{false};
  std::atomic<bool> returned{false};
  {
    ReportingThread thread(started, returned);
    ASSERT_TRUE(thread.StartThread());
    // Without this wait the object could be torn down before the new thread has entered the
    // overridden Run.
    started.wait(false);
    EXPECT_FALSE(returned);
  }
  EXPECT_TRUE(returned);
}

TEST(ThreadTest, StartPausesForTheGivenTime) {
  EXPECT_EQ(CThread::kDefaultStartPauseMs, 500u);
  StopWatchingThread thread(60);
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(thread.StartThread());
  // Only the lower bound is tested, since a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(60));
  // The pause lets the thread get under way before StartThread returns.
  EXPECT_EQ(thread.runs, 1);
}

}  // namespace
