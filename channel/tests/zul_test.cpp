/*
 * Exercises the C-style Zul and Qev operating-system layer from the caller's side: timeout pairs,
 * semaphores, events, critical sections, threads, timers, sleeping, event groups and interrupt
 * services. The objects are zero-initialised structs owned by the test, filled in by a create call
 * and ended by a delete call. Thread entries and timer callbacks get a pointer to state on the
 * test's own stack, so a test must wait for them before that state goes out of scope. Time checks
 * measure real waits on a steady clock, with a tight lower limit and a generous upper one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/sync/wait.h"
#include "test_namespace.h"
#include "zul/zul.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions, so 149.9 ms reads as 149; callers that check a minimum allow a few
// milliseconds below the nominal wait.
long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class ZulTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this is constructed before the test body
  // starts and destroyed after the body's locals are gone.
  kalvex::testing::FreshIpcNamespace ns_;
};

// One row of the table: ms is compared only when accepted is true, so its value in a refused row
// means nothing.
struct TimeoutCase {
  std::uint32_t lower, upper;
  bool accepted;
  std::uint32_t ms;
};

// Two finite bounds give their mean, so 100 and 200 become 150. An upper bound of 0xFFFFFFFF means
// unlimited and leaves the lower bound as the duration, and a lower bound above the upper is
// refused. Adding 0xFFFFFFFE to itself in 32 bits would wrap to 0xFFFFFFFC and halve to
// 0x7FFFFFFE, which the fifth row would catch.
TEST(ZulTimeoutTest, PairsBecomeOneDuration) {
  const TimeoutCase cases[] = {
      {100, 200, true, 150},
      {100, 0xFFFFFFFF, true, 100},
      {0xFFFFFFFF, 0xFFFFFFFF, true, 0xFFFFFFFF},
      {200, 100, false, 0},
      {0xFFFFFFFE, 0xFFFFFFFE, true, 0xFFFFFFFE},  // summed without overflow
      {0, 0, true, 0},
  };
  for (const TimeoutCase& c : cases) {
    // No row expects 12345, so an accepted call that leaves the output unwritten fails the
    // comparison.
    std::uint32_t ms = 12345;
    EXPECT_EQ(ZulTimeoutToMs(c.lower, c.upper, &ms), c.accepted) << c.lower << "," << c.upper;
    if (c.accepted) {
      EXPECT_EQ(ms, c.ms) << c.lower << "," << c.upper;
    }
  }
}

TEST_F(ZulTest, SemaphoreCountsAndTimesOut) {
  ZulOsSem sem{};
  ASSERT_EQ(ZulOsSemCreate(&sem, "zul_sem", 1), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsSemObtain(&sem, 0, 0), ZUL_SUCCESS);
  // The initial count of 1 is used up by the obtain above, and a zero timeout reports ZUL_TIMEOUT
  // instead of blocking.
  EXPECT_EQ(ZulOsSemObtain(&sem, 0, 0), ZUL_TIMEOUT);
  EXPECT_EQ(ZulOsSemObtain(&sem, 200, 100), ZUL_BAD_ARGUMENT);
  // A second object of the same name shares the count.
  ZulOsSem same{};
  ASSERT_EQ(ZulOsSemCreate(&same, "zul_sem", 1), ZUL_SUCCESS);
  // The count seen through sem was used up above, so the next obtain through sem relies on this
  // release made through the other object.
  EXPECT_EQ(ZulOsSemRelease(&same), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsSemObtain(&sem, 0, 0), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsSemDelete(&same), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsSemDelete(&sem), ZUL_SUCCESS);
  // A deleted semaphore and a null pointer are told apart: the first gives ZUL_FAILURE, the second
  // ZUL_NO_OBJECT.
  EXPECT_EQ(ZulOsSemObtain(&sem, 0, 0), ZUL_FAILURE);
  EXPECT_EQ(ZulOsSemObtain(nullptr, 0, 0), ZUL_NO_OBJECT);
}

// Nothing sets the event, so the wait can end only by timeout, after (100 + 200) / 2 = 150 ms. The
// limit of 145 allows for clock granularity, and 5000 for a busy machine.
TEST_F(ZulTest, MeanOfBoundsIsHowLongAWaitLasts) {
  ZulOsEvent event{};
  ASSERT_EQ(ZulOsEventCreate(&event, "zul_wait", ZUL_OS_EVENT_TIMEOUT_SUPPORT), ZUL_SUCCESS);
  const auto start = Clock::now();
  EXPECT_EQ(ZulOsEventWait(&event, 100, 200), ZUL_TIMEOUT);
  const long long elapsed = MillisecondsSince(start);
  EXPECT_GE(elapsed, 145);
  EXPECT_LT(elapsed, 5000);
  ZulOsEventDelete(&event);
}

TEST_F(ZulTest, EventWithoutTimeoutSupportRefusesFiniteWaits) {
  ZulOsEvent event{};
  EXPECT_EQ(ZulOsEventCreate(&event, nullptr, 0), ZUL_BAD_ARGUMENT);
  ASSERT_EQ(ZulOsEventCreate(&event, "zul_no_timeout", ZUL_OS_EVENT_AUTO_RESET), ZUL_SUCCESS);
  // A finite, nonzero pair needs ZUL_OS_EVENT_TIMEOUT_SUPPORT at creation. The polls with 0, 0
  // further down are accepted without it.
  EXPECT_EQ(ZulOsEventWait(&event, 100, 200), ZUL_BAD_ARGUMENT);
  const auto start = Clock::now();
  // With an unlimited upper bound the wait is accepted even without the flag, and it lasts the
  // lower bound, 100 ms.
  EXPECT_EQ(ZulOsEventWait(&event, 100, 0xFFFFFFFF), ZUL_TIMEOUT);
  EXPECT_GE(MillisecondsSince(start), 95);
  // Auto-reset: one wait takes the signal.
  EXPECT_EQ(ZulOsEventSet(&event), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsEventWait(&event, 0, 0), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsEventWait(&event, 0, 0), ZUL_TIMEOUT);
  ZulOsEventDelete(&event);
}

// Without ZUL_OS_EVENT_AUTO_RESET a successful wait leaves the signal in place, so the second poll
// succeeds too.
TEST_F(ZulTest, ManualResetEventStaysSetUntilReset) {
  ZulOsEvent event{};
  ASSERT_EQ(ZulOsEventCreate(&event, "zul_manual", ZUL_OS_EVENT_TIMEOUT_SUPPORT), ZUL_SUCCESS);
  ZulOsEventSet(&event);
  EXPECT_EQ(ZulOsEventWait(&event, 0, 0), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsEventWait(&event, 0, 0), ZUL_SUCCESS);
  ZulOsEventReset(&event);
  EXPECT_EQ(ZulOsEventWait(&event, 0, 0), ZUL_TIMEOUT);
  ZulOsEventDelete(&event);
}

// Eleven events are made because ten is the largest list accepted; the extra one provides the
// refused length.
TEST_F(ZulTest, WaitMultipleGivesTheIndexAndChecksItsArguments) {
  ZulOsEvent events[11]{};
  ZulOsEvent* list[11];
  for (int i = 0; i < 11; ++i) {
    ASSERT_EQ(ZulOsEventCreate(&events[i], ("zul_multi" + std::to_string(i)).c_str(),
                               ZUL_OS_EVENT_AUTO_RESET | ZUL_OS_EVENT_TIMEOUT_SUPPORT),
              ZUL_SUCCESS);
    list[i] = &events[i];
  }
  EXPECT_EQ(ZulOsEventWaitMultiple(list, 11, 0, 0), ZUL_BAD_ARGUMENT);
  EXPECT_EQ(ZulOsEventWaitMultiple(list, 0, 0, 0), ZUL_BAD_ARGUMENT);
  EXPECT_EQ(ZulOsEventWaitMultiple(list, 3, 0, 0), ZUL_TIMEOUT);
  ZulOsEventSet(&events[7]);
  // The result is either a status or the position in the list, here 7 for events[7]. Both bounds
  // are unlimited, so only the signal can end this wait.
  EXPECT_EQ(ZulOsEventWaitMultiple(list, 10, 0xFFFFFFFF, 0xFFFFFFFF), 7);
  ZulOsEvent* withHole[2] = {&events[0], nullptr};
  // The null entry is reported as ZUL_NO_OBJECT although events[0] is valid and merely unset, so
  // the list is not treated as an ordinary timeout.
  EXPECT_EQ(ZulOsEventWaitMultiple(withHole, 2, 0, 0), ZUL_NO_OBJECT);
  for (ZulOsEvent& event : events) ZulOsEventDelete(&event);
}

// The test thread enters twice and so must leave twice before the other thread can get in.
TEST_F(ZulTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  ZulOsCriticalSection section{};
  ASSERT_EQ(ZulOsCriticalSectionCreate(&section), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsCriticalSectionEnter(&section), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsCriticalSectionEnter(&section), ZUL_SUCCESS);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    ZulOsCriticalSectionEnter(&section);
    // Set while the section is held, so a true value proves that this thread got inside.
    entered = true;
    ZulOsCriticalSectionLeave(&section);
  });
  ZulOsCriticalSectionLeave(&section);
  EXPECT_FALSE(entered);  // still held once
  // This second leave has to come before the join; otherwise the other thread would block in Enter
  // and the join would never return.
  ZulOsCriticalSectionLeave(&section);
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(ZulOsCriticalSectionDelete(&section), ZUL_SUCCESS);
}

// The count is atomic because the worker writes it while the test may read it. The pointer is
// plain, so it may be read only after ZulOsThreadFinishWait has returned.
struct Counter {
  std::atomic<int> runs{0};
  ZulOsThread* seenAsCurrent = nullptr;
};

// The argument must point to a Counter that outlives the run.
void CountRun(void* argument) {
  auto* counter = static_cast<Counter*>(argument);
  ZulOsThreadGetCurrent(&counter->seenAsCurrent);
  ++counter->runs;
}

TEST_F(ZulTest, ThreadRunsWhenStartedAndAgainAfterItFinished) {
  char stack[5120];
  ZulOsThread thread{};
  Counter counter;
  // A null thread object, a null stack and a zero stack size are each refused, and the same struct
  // can still be created properly afterwards.
  EXPECT_EQ(ZulOsThreadCreate(nullptr, "t", 0, stack, sizeof stack, CountRun, &counter), ZUL_NO_OBJECT);
  EXPECT_EQ(ZulOsThreadCreate(&thread, "t", 0, nullptr, sizeof stack, CountRun, &counter), ZUL_BAD_ARGUMENT);
  EXPECT_EQ(ZulOsThreadCreate(&thread, "t", 0, stack, 0, CountRun, &counter), ZUL_BAD_ARGUMENT);
  ASSERT_EQ(ZulOsThreadCreate(&thread, "t", ZUL_OS_THREAD_PRIO_APP_NORMAL, stack, sizeof stack, CountRun, &counter),
            ZUL_SUCCESS);
  EXPECT_EQ(thread.state, ZUL_THREAD_CREATED);
  EXPECT_EQ(counter.runs, 0);  // created suspended
  // Suspending is accepted here because the thread has not started yet; once it runs, the same
  // call gives ZUL_NOT_SUPPORTED.
  EXPECT_EQ(ZulOsThreadSuspend(&thread), ZUL_SUCCESS);

  ASSERT_EQ(ZulOsThreadStart(&thread), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsThreadFinishWait(&thread), ZUL_SUCCESS);
  EXPECT_EQ(counter.runs, 1);
  EXPECT_EQ(counter.seenAsCurrent, &thread);
  EXPECT_EQ(thread.state, ZUL_THREAD_FINISHED);

  ASSERT_EQ(ZulOsThreadStart(&thread), ZUL_SUCCESS);  // a new OS thread runs the entry again
  ASSERT_EQ(ZulOsThreadFinishWait(&thread), ZUL_SUCCESS);
  EXPECT_EQ(counter.runs, 2);

  EXPECT_EQ(ZulOsThreadDelete(&thread), ZUL_SUCCESS);
  EXPECT_EQ(thread.state, ZUL_THREAD_DELETED);
  const auto start = Clock::now();
  // Waiting on a deleted thread must fail promptly rather than block, which the one-second limit
  // below checks.
  EXPECT_EQ(ZulOsThreadFinishWait(&thread), ZUL_FAILURE);
  EXPECT_LT(MillisecondsSince(start), 1000);
  ZulOsThread* current = &thread;
  EXPECT_EQ(ZulOsThreadGetCurrent(&current), ZUL_FAILURE);  // not a thread of this layer
}

// The thread, the event its handler sets and the handler's result are kept together, so one
// pointer serves both the entry and the handler.
struct SelfDeleting {
  ZulOsThread thread{};
  ZulOsEvent handled{};
  std::atomic<ZulOsThread*> handledThread{nullptr};
};

SelfDeleting* gSelfDeleting = nullptr;  // the deleted handler receives only the thread

// Runs on the very thread it deletes, so the deletion can be completed only after this entry has
// returned.
void DeleteMyself(void* argument) { ZulOsThreadDelete(&static_cast<SelfDeleting*>(argument)->thread); }

// The pointer is stored before the event is set, because the test reads it as soon as its wait
// returns.
void OnDeleted(ZulOsThread* thread) {
  gSelfDeleting->handledThread = thread;
  ZulOsEventSet(&gSelfDeleting->handled);
}

TEST_F(ZulTest, ThreadDeletingItselfCallsTheHandlerAfterItEnded) {
  SelfDeleting self;
  gSelfDeleting = &self;
  char stack[512];
  ASSERT_EQ(ZulOsEventCreate(&self.handled, "zul_handled", ZUL_OS_EVENT_TIMEOUT_SUPPORT), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsThreadCreate(&self.thread, "d", 0, stack, sizeof stack, DeleteMyself, &self), ZUL_SUCCESS);
  // Registration must precede the start, since the thread deletes itself as its first action.
  ASSERT_EQ(ZulOsThreadRegisterDeletedHandler(&self.thread, OnDeleted), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsThreadStart(&self.thread), ZUL_SUCCESS);
  // The pair 30000 and unlimited gives a 30-second wait, so a handler that never runs fails the
  // test instead of hanging it.
  ASSERT_EQ(ZulOsEventWait(&self.handled, 30000, 0xFFFFFFFF), ZUL_SUCCESS);
  EXPECT_EQ(self.handledThread.load(), &self.thread);
  // By the time the handler has signalled, the state must already be final and the handle cleared.
  EXPECT_EQ(self.thread.state, ZUL_THREAD_DELETED);
  EXPECT_EQ(self.thread.handle, 0u);
  ZulOsEventDelete(&self.handled);
  gSelfDeleting = nullptr;
}

// Both bounds are unlimited, so the thread stays here until the event is set.
void WaitForever(void* argument) { ZulOsEventWait(static_cast<ZulOsEvent*>(argument), 0xFFFFFFFF, 0xFFFFFFFF); }

// Deleting a thread that is still suspended from creation must not let its entry run, and the
// object cannot be started afterwards.
TEST_F(ZulTest, DeletingANeverStartedThreadEndsItWithoutRunningIt) {
  char stack[512];
  ZulOsThread thread{};
  Counter counter;
  ASSERT_EQ(ZulOsThreadCreate(&thread, "n", 0, stack, sizeof stack, CountRun, &counter), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsThreadDelete(&thread), ZUL_SUCCESS);
  EXPECT_EQ(counter.runs, 0);
  EXPECT_EQ(ZulOsThreadStart(&thread), ZUL_FAILURE);
}

TEST_F(ZulTest, RunningThreadCannotBeSuspendedHere) {
  char stack[512];
  ZulOsThread thread{};
  ZulOsEvent release{};
  // Flags of 0 make a manual-reset event without finite timeouts, which suits WaitForever. The
  // signal stays set, so it is not lost if the worker reaches its wait late.
  ASSERT_EQ(ZulOsEventCreate(&release, "zul_release", 0), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsThreadCreate(&thread, "s", 0, stack, sizeof stack, WaitForever, &release), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsThreadStart(&thread), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsThreadSuspend(&thread), ZUL_NOT_SUPPORTED);
  EXPECT_EQ(ZulOsThreadResume(&thread), ZUL_FAILURE);  // not suspended
  std::int32_t priority = -1;
  EXPECT_EQ(ZulOsThreadSetPriority(&thread, 3), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsThreadGetPriority(&thread, &priority), ZUL_SUCCESS);
  EXPECT_EQ(priority, 3);
  // The buffer starts with text so that the empty result must come from the call; an empty name is
  // expected although the thread was created as "s".
  char name[4] = "xyz";
  EXPECT_EQ(ZulOsThreadGetName(&thread, name, sizeof name), ZUL_SUCCESS);
  EXPECT_STREQ(name, "");
  // The worker ends only after this signal, so it must come before the finish wait.
  ZulOsEventSet(&release);
  ASSERT_EQ(ZulOsThreadFinishWait(&thread), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsThreadDelete(&thread), ZUL_SUCCESS);
  ZulOsEventDelete(&release);
}

// Sleeps for the mean of 60000 and 60000, a full minute. The test using it allows 30 seconds in
// total, so it passes only if termination cuts the sleep short.
void SleepLong(void*) { ZulOsSleep(60000, 60000); }

TEST_F(ZulTest, TerminatingFromOutsideEndsASleepingThread) {
  char stack[512];
  ZulOsThread thread{};
  ASSERT_EQ(ZulOsThreadCreate(&thread, "z", 0, stack, sizeof stack, SleepLong, nullptr), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsThreadStart(&thread), ZUL_SUCCESS);
  const auto start = Clock::now();
  EXPECT_EQ(ZulOsThreadTerminate(&thread), ZUL_SUCCESS);
  EXPECT_EQ(thread.state, ZUL_THREAD_TERMINATED);
  // A terminated thread counts as ended for the finish wait, and it still has to be deleted.
  EXPECT_EQ(ZulOsThreadFinishWait(&thread), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsThreadTerminate(&thread), ZUL_SUCCESS);  // already ended: at once
  EXPECT_EQ(ZulOsThreadDelete(&thread), ZUL_SUCCESS);
  EXPECT_LT(MillisecondsSince(start), 30000);
}

struct TimerProbe {
  ZulOsEvent fired{};
  std::atomic<int> count{0};
};

// Counts before signalling, so a test woken by the event already sees this firing in the count.
void OnTimer(void* argument) {
  auto* probe = static_cast<TimerProbe*>(argument);
  ++probe->count;
  ZulOsEventSet(&probe->fired);
}

TEST_F(ZulTest, TimerStoresHalvedBoundsAndFiresOnce) {
  TimerProbe probe;
  ASSERT_EQ(ZulOsEventCreate(&probe.fired, "zul_timer", ZUL_OS_EVENT_AUTO_RESET | ZUL_OS_EVENT_TIMEOUT_SUPPORT),
            ZUL_SUCCESS);
  ZulOsTimer timer{};
  ASSERT_EQ(ZulOsTimerCreate(&timer), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsTimerSetCallback(&timer, nullptr, nullptr), ZUL_BAD_ARGUMENT);
  ASSERT_EQ(ZulOsTimerSetCallback(&timer, OnTimer, &probe), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsTimerSetTimeout(&timer, 3, 5), ZUL_SUCCESS);
  // Each bound is halved in integers before the sum: 3 / 2 + 5 / 2 = 1 + 2 = 3, whereas (3 + 5) /
  // 2 would give 4.
  EXPECT_EQ(timer.timeout_ms, 3u);
  EXPECT_EQ(ZulOsTimerStop(&timer), ZUL_FAILURE);  // not running

  ASSERT_EQ(ZulOsTimerSetTimeout(&timer, 0, 0), ZUL_SUCCESS);  // armed with 1 ms
  ASSERT_EQ(ZulOsTimerStart(&timer), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsEventWait(&probe.fired, 30000, 0xFFFFFFFF), ZUL_SUCCESS);
  // Starts at 1 so that the 0 must be written by the call. A one-shot timer must already count as
  // stopped once its callback has signalled.
  std::uint32_t running = 1;
  EXPECT_EQ(ZulOsTimerIsRunning(&timer, &running), ZUL_SUCCESS);
  EXPECT_EQ(running, 0u);
  EXPECT_EQ(probe.count, 1);
  EXPECT_EQ(ZulOsTimerDelete(&timer), ZUL_SUCCESS);
  ZulOsEventDelete(&probe.fired);
}

TEST_F(ZulTest, PeriodicTimerRunsUntilStopped) {
  TimerProbe probe;
  ASSERT_EQ(ZulOsEventCreate(&probe.fired, "zul_periodic", ZUL_OS_EVENT_AUTO_RESET | ZUL_OS_EVENT_TIMEOUT_SUPPORT),
            ZUL_SUCCESS);
  ZulOsTimer timer{};
  ZulOsTimerCreate(&timer);
  ZulOsTimerSetCallback(&timer, OnTimer, &probe);
  ZulOsTimerSetPeriodic(&timer, 1);
  ZulOsTimerSetTimeout(&timer, 2, 2);
  ASSERT_EQ(ZulOsTimerStart(&timer), ZUL_SUCCESS);
  // The event resets itself, so three successful waits need at least three firings; the count may
  // be higher if firings came between waits.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ZulOsEventWait(&probe.fired, 30000, 0xFFFFFFFF), ZUL_SUCCESS);
  EXPECT_EQ(ZulOsTimerStop(&timer), ZUL_SUCCESS);  // waits for a callback in progress
  // The snapshot is final only because the stop above has waited for any running callback.
  const int afterStop = probe.count;
  // A firing from before the stop may have left the event set, so success here is allowed; only a
  // changed count is an error. If nothing is pending, the 100 ms wait spans about fifty periods of
  // 2 ms in which a late firing would show.
  EXPECT_EQ(ZulOsEventWait(&probe.fired, 100, 0xFFFFFFFF) == ZUL_SUCCESS ? probe.count.load() : afterStop,
            afterStop);
  EXPECT_EQ(probe.count, afterStop);
  ZulOsTimerDelete(&timer);
  ZulOsEventDelete(&probe.fired);
}

TEST(ZulSleepTest, LowerBoundZeroDoesNotSleep) {
  const auto start = Clock::now();
  // The mean of 0 and 5000 would be 2500 ms, so staying under 1000 shows that a zero lower bound
  // returns without using the mean.
  EXPECT_EQ(ZulOsSleep(0, 5000), ZUL_SUCCESS);
  EXPECT_LT(MillisecondsSince(start), 1000);
  EXPECT_EQ(ZulOsSleep(20, 10), ZUL_BAD_ARGUMENT);
  const std::uint32_t before = ZulOsGetTicks();
  EXPECT_EQ(ZulOsSleep(60, 60), ZUL_SUCCESS);
  // Unsigned subtraction gives the right difference even if the tick counter wraps between the two
  // readings.
  EXPECT_GE(ZulOsGetTicks() - before, 55u);
}

// The third argument of the retrieve call picks the rule: 1 takes any wanted bit and consumes, 2
// wants all of them, 3 wants all and consumes. The last argument is 0 to return at once and 1 to
// wait.
TEST(ZulEventGroupTest, RetrieveAnyAllAndConsume) {
  ZulOsEventGroup group{};
  EXPECT_EQ(ZulOsEventGroupCreate(&group, nullptr), ZUL_BAD_ARGUMENT);
  ASSERT_EQ(ZulOsEventGroupCreate(&group, "grp"), ZUL_SUCCESS);
  std::uint32_t events = 99;
  EXPECT_EQ(ZulOsEventGroupRetrieve(&group, 0x3, 0, &events, 0), ZUL_EVENTS_NOT_PRESENT);
  // The earlier 99 must be overwritten even though the retrieve reports that no events are
  // present.
  EXPECT_EQ(events, 0u);
  ZulOsEventGroupSet(&group, 0x1, 0);
  EXPECT_EQ(ZulOsEventGroupRetrieve(&group, 0x3, 2, &events, 0), ZUL_EVENTS_NOT_PRESENT);  // all wanted
  EXPECT_EQ(ZulOsEventGroupRetrieve(&group, 0x3, 1, &events, 0), ZUL_SUCCESS);             // any, consume
  EXPECT_EQ(events, 0x1u);
  ZulOsEventGroupGetEvents(&group, &events);
  EXPECT_EQ(events, 0u);

  std::uint32_t delivered = 0;
  std::int32_t result = 1;
  // Waits until both bits of 0x6 are set. The bits stay set, so the outcome is the same if this
  // thread starts after the two set calls.
  std::thread waiter([&] { result = ZulOsEventGroupRetrieve(&group, 0x6, 3, &delivered, 1); });
  ZulOsEventGroupSet(&group, 0x2, 0);
  ZulOsEventGroupSet(&group, 0xC, 0);  // completes 0x6; the waiter consumes only its mask
  waiter.join();
  EXPECT_EQ(result, ZUL_SUCCESS);
  // The caller gets all bits present at that moment, 0x2 | 0xC = 0xE, not just the wanted ones.
  // Consuming 0x6 then leaves 0x8.
  EXPECT_EQ(delivered, 0xEu);
  ZulOsEventGroupGetEvents(&group, &events);
  EXPECT_EQ(events, 0x8u);
  ZulOsEventGroupSet(&group, 0x0, 1);  // AND clears
  ZulOsEventGroupGetEvents(&group, &events);
  EXPECT_EQ(events, 0u);

  EXPECT_EQ(ZulOsEventGroupDelete(&group), ZUL_SUCCESS);
  // Asking to wait on a deleted group must fail rather than block.
  EXPECT_EQ(ZulOsEventGroupRetrieve(&group, 0x1, 0, &delivered, 1), ZUL_FAILURE);
}

TEST(QevTest, InterruptServicesAndLastError) {
  // The value returned by the disable call is handed back to the enable call as the state to
  // restore.
  const std::uint32_t state = QevOsIrqGlobalDisable();
  EXPECT_EQ(state, 1u);
  QevOsIrqGlobalEnable(state);
  EXPECT_EQ(QevOsIrqLisrCreate(), ZUL_NOT_SUPPORTED);
  EXPECT_EQ(QevOsIsIrqPending(), 0);
  EXPECT_EQ(QevOsThreadSetLastError(1234), ZUL_SUCCESS);
  std::uint32_t code = 0;
  EXPECT_EQ(QevOsThreadGetLastError(&code), ZUL_SUCCESS);
  EXPECT_EQ(code, 1234u);
  EXPECT_EQ(QevOsThreadGetLastError(nullptr), ZUL_BAD_ARGUMENT);
  // These sizes are pinned as plain numbers, so a change in what the layer reports fails here.
  EXPECT_EQ(ZulOsThreadSize(), 64u);
  EXPECT_EQ(ZulOsMemPoolSize(), 20u);
  EXPECT_EQ(QevOsIrqLisrSize(), 20u);
}

}  // namespace
