/*
 * Exercises the waitable objects and both wait calls through their public functions, on real
 * threads and in real time. LambdaThread runs a closure on its own thread and returns the
 * closure's result as the exit code, so what another thread saw comes back through Join. Events
 * and semaphores put the threads in order where a test depends on it. A wait with timeout 0 serves
 * as a probe, but it also takes what it finds signalled, so the sequence of probes matters.
 */
#include "platform/sync/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/error/last_error.h"

namespace platform::sync {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits that must succeed get this long; a loaded CI machine never needs it.
constexpr DWORD kGenerous = 10'000;

// unique_ptr does not call its deleter for null, so a failed creation needs no special case here.
struct Closer {
  void operator()(KernelObject* handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<KernelObject, Closer>;

// Runs a lambda on a thread made by CreateThread; the lambda's result is the exit code.
class LambdaThread {
 public:
  // The new thread gets a pointer to this object and may call body_ at once. The thread is
  // therefore started in the constructor body, when all members are set up, and the object must
  // not move afterwards.
  explicit LambdaThread(std::function<DWORD()> body) : body_(std::move(body)) {
    handle_.reset(CreateThread(&Run, this, &threadId_));
  }
  // The thread runs body_ out of this object, and the lambdas capture locals of the test by
  // reference, so destruction has to wait for its end. Declare captured objects before the
  // LambdaThread, so that they are destroyed after it. Waiting again after Join returns at once,
  // as a finished thread stays signalled.
  ~LambdaThread() {
    if (handle_ != nullptr) WaitForSingleObject(handle_.get(), INFINITE);
  }
  HANDLE handle() const { return handle_.get(); }
  DWORD threadId() const { return threadId_; }
  // The bounded wait turns a stuck thread into a recorded failure; the code returned is then
  // STILL_ACTIVE.
  DWORD Join() const {
    EXPECT_EQ(WaitForSingleObject(handle(), kGenerous), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(handle(), &code));
    return code;
  }

 private:
  static DWORD Run(void* self) { return static_cast<LambdaThread*>(self)->body_(); }

  std::function<DWORD()> body_;
  DWORD threadId_ = 0;
  Handle handle_;
};

TEST(EventTest, ManualResetReleasesEveryWaiterUntilReset) {
  Handle event(CreateEvent(true, false));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);

  // The waiters may reach the event before or after it is set. Both orders must pass, because a
  // manual-reset event stays signalled.
  LambdaThread first([&] { return WaitForSingleObject(event.get(), kGenerous); });
  LambdaThread second([&] { return WaitForSingleObject(event.get(), kGenerous); });
  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(first.Join(), WAIT_OBJECT_0);
  EXPECT_EQ(second.Join(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);  // still signalled

  ASSERT_TRUE(ResetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(EventTest, AutoResetReleasesExactlyOneWaiterPerSet) {
  Handle event(CreateEvent(false, false));
  // Counts the waiters that got through, with room for both, so the test can block until one has
  // passed.
  Handle released(CreateSemaphore(0, 2));
  std::atomic<int> passed{0};
  auto waiter = [&] {
    const DWORD result = WaitForSingleObject(event.get(), INFINITE);
    // Raised before the post, so whoever has taken `released` once reads at least 1 here.
    ++passed;
    ReleaseSemaphore(released.get(), 1, nullptr);
    return result;
  };
  LambdaThread first(waiter);
  LambdaThread second(waiter);

  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(released.get(), kGenerous), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(released.get(), 200), WAIT_TIMEOUT);  // the other still waits
  EXPECT_EQ(passed.load(), 1);

  // Either thread may have taken the first set, so neither is joined until the second set has been
  // made.
  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(first.Join(), WAIT_OBJECT_0);
  EXPECT_EQ(second.Join(), WAIT_OBJECT_0);
  EXPECT_EQ(passed.load(), 2);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);  // each set was consumed
}

TEST(SemaphoreTest, CountsDownAndRefusesPostsBeyondMaximum) {
  Handle semaphore(CreateSemaphore(1, 3));
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);

  LONG previous = -1;
  // The count goes from 0 to 2, and `previous` receives the value before the release.
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 2, &previous));
  EXPECT_EQ(previous, 0);

  error::SetLastError(0);
  // Two more would make 4 with a maximum of 3, so the whole release is refused rather than cut
  // down to the one that fits.
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 2, &previous));
  EXPECT_EQ(error::GetLastError(), ERROR_TOO_MANY_POSTS);
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous));  // the refused post changed nothing
  EXPECT_EQ(previous, 2);

  // The counts 2 + 1 gave 3, so three waits succeed and a fourth finds 0.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
}

TEST(SemaphoreTest, RejectsInvalidCounts) {
  struct Case {
    LONG initial;
    LONG maximum;
  };
  // In turn: a maximum below 1, a negative initial count, an initial count above the maximum, and
  // a negative maximum. Clearing the last error each time keeps one case from passing on the code
  // left by the case before.
  for (const Case& c : {Case{0, 0}, Case{-1, 2}, Case{3, 2}, Case{0, -5}}) {
    error::SetLastError(0);
    EXPECT_EQ(CreateSemaphore(c.initial, c.maximum), nullptr) << c.initial << "/" << c.maximum;
    EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER);
  }
  Handle semaphore(CreateSemaphore(0, 1));
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 0, nullptr));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MutexTest, OwnerTakesItRecursivelyAndOthersTimeOutAtOnce) {
  // Creation with an initial owner already counts as the first level, held by the test's own
  // thread.
  Handle mutex(CreateMutex(true));
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);  // second level

  LambdaThread other([&] {
    const auto start = Clock::now();
    const DWORD result = WaitForSingleObject(mutex.get(), 0);
    // Folds the time check into the exit code: a refusal that takes a second or longer comes back
    // as WAIT_FAILED and fails the comparison.
    return Clock::now() - start < 1s ? result : WAIT_FAILED;
  });
  EXPECT_EQ(other.Join(), WAIT_TIMEOUT);

  // The last error is read on the thread whose call failed and travels back as the exit code; 0
  // would mean the release went through.
  LambdaThread notOwner([&] {
    const bool released = ReleaseMutex(mutex.get());
    return released ? 0 : error::GetLastError();
  });
  EXPECT_EQ(notOwner.Join(), ERROR_NOT_OWNER);

  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  LambdaThread stillHeld([&] { return WaitForSingleObject(mutex.get(), 0); });
  EXPECT_EQ(stillHeld.Join(), WAIT_TIMEOUT);  // one level left

  // Two levels need two releases. This one frees the mutex, so the next comes from a thread that
  // no longer owns it and must fail.
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(error::GetLastError(), ERROR_NOT_OWNER);

  LambdaThread taker([&] {
    const DWORD result = WaitForSingleObject(mutex.get(), kGenerous);
    ReleaseMutex(mutex.get());
    return result;
  });
  EXPECT_EQ(taker.Join(), WAIT_OBJECT_0);
}

TEST(MutexTest, ThreadEndingWhileOwningLeavesItAbandoned) {
  Handle mutex(CreateMutex(false));
  // Ends without a release on purpose; the thread's own wait still reports a normal acquisition.
  LambdaThread owner([&] { return WaitForSingleObject(mutex.get(), kGenerous); });
  EXPECT_EQ(owner.Join(), WAIT_OBJECT_0);

  EXPECT_EQ(WaitForSingleObject(mutex.get(), kGenerous), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));  // the abandoned wait made the caller the owner
  // Abandonment is reported once: after a proper release the next wait is an ordinary success.
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(WaitAnyTest, LowestSignalledIndexWins) {
  Handle unset(CreateEvent(true, false));
  Handle setA(CreateEvent(true, true));
  Handle setB(CreateEvent(false, true));
  const HANDLE objects[] = {unset.get(), setB.get(), setA.get()};
  // Index 0 is unset, so the scan stops at setB, index 1, and never touches setA although it is
  // signalled too.
  EXPECT_EQ(WaitForMultipleObjects(3, objects, false, 0), WAIT_OBJECT_0 + 1);
  // setB was auto-reset and is consumed now; setA stays signalled.
  EXPECT_EQ(WaitForMultipleObjects(3, objects, false, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, objects, false, 0), WAIT_OBJECT_0 + 2);
}

TEST(WaitAnyTest, ReportsAnAbandonedMutexByIndex) {
  Handle unset(CreateEvent(true, false));
  Handle mutex(CreateMutex(false));
  LambdaThread owner([&] { return WaitForSingleObject(mutex.get(), kGenerous); });
  ASSERT_EQ(owner.Join(), WAIT_OBJECT_0);

  const HANDLE objects[] = {unset.get(), mutex.get()};
  // WAIT_ABANDONED_0 is 128, so the mutex at index 1 gives 129, which carries both the reason and
  // the index.
  EXPECT_EQ(WaitForMultipleObjects(2, objects, false, kGenerous), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(WaitAnyTest, WakesWhenAnotherThreadSignals) {
  struct Case {
    const char* what;
    std::function<HANDLE()> make;
    std::function<void(HANDLE)> signal;
  };
  const std::vector<Case> cases = {
      {"event", [] { return CreateEvent(false, false); }, [](HANDLE h) { SetEvent(h); }},
      {"semaphore", [] { return CreateSemaphore(0, 1); }, [](HANDLE h) { ReleaseSemaphore(h, 1, nullptr); }},
  };
  for (const Case& c : cases) {
    Handle idle(CreateEvent(true, false));
    Handle target(c.make());
    Handle go(CreateEvent(true, false));
    // The signaller is held at `go` until the waiter's thread has been created. The waiter may
    // still not be asleep when the signal comes; the result must be index 1 either way, since the
    // signal stays until taken.
    LambdaThread signaller([&] {
      WaitForSingleObject(go.get(), kGenerous);
      c.signal(target.get());
      return DWORD{0};
    });
    const HANDLE objects[] = {idle.get(), target.get()};
    LambdaThread waiter([&] { return WaitForMultipleObjects(2, objects, false, kGenerous); });
    SetEvent(go.get());
    EXPECT_EQ(waiter.Join(), WAIT_OBJECT_0 + 1) << c.what;
  }
}

TEST(WaitAnyTest, TakesAMutexReleasedByAnotherThread) {
  Handle idle(CreateEvent(true, false));
  Handle mutex(CreateMutex(false));
  Handle taken(CreateEvent(true, false));
  Handle release(CreateEvent(true, false));
  LambdaThread owner([&] {
    WaitForSingleObject(mutex.get(), kGenerous);
    SetEvent(taken.get());
    WaitForSingleObject(release.get(), kGenerous);
    return DWORD{ReleaseMutex(mutex.get()) ? 1u : 0u};
  });
  // Without this wait the probe below could run before the owner has the mutex, and would take it
  // instead of timing out.
  ASSERT_EQ(WaitForSingleObject(taken.get(), kGenerous), WAIT_OBJECT_0);

  const HANDLE objects[] = {idle.get(), mutex.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, objects, false, 0), WAIT_TIMEOUT);
  SetEvent(release.get());
  // The owner releases before it ends, so this is the plain result and not the abandoned one, even
  // if that thread is already gone.
  EXPECT_EQ(WaitForMultipleObjects(2, objects, false, kGenerous), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(owner.Join(), 1u);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(WaitTest, TimesOutNoEarlierThanAskedAndWithinBounds) {
  Handle event(CreateEvent(true, false));
  Handle heldMutex(CreateMutex(true));
  // The test's thread owns heldMutex and would simply take it again, so a wait that is to time out
  // on it must run elsewhere.
  auto onOtherThread = [](std::function<DWORD()> wait) {
    LambdaThread other(std::move(wait));
    return other.Join();
  };

  const std::vector<std::pair<const char*, std::function<DWORD()>>> waits = {
      {"single event", [&] { return WaitForSingleObject(event.get(), 150); }},
      {"any of two", [&] {
         // Listing one event twice is enough to make this a wait on several objects.
         const HANDLE objects[] = {event.get(), event.get()};
         return WaitForMultipleObjects(2, objects, false, 150);
       }},
      {"mutex held by another thread",
       [&] { return onOtherThread([&] { return WaitForSingleObject(heldMutex.get(), 150); }); }},
      {"any with a mutex held by another thread", [&] {
         return onOtherThread([&] {
           const HANDLE objects[] = {event.get(), heldMutex.get()};
           return WaitForMultipleObjects(2, objects, false, 150);
         });
       }},
  };
  for (const auto& [what, wait] : waits) {
    const auto start = Clock::now();
    EXPECT_EQ(wait(), WAIT_TIMEOUT) << what;
    const auto elapsed = Clock::now() - start;
    // The lower bound is strict, as a wait must not give up early; the upper one only leaves room
    // for a slow machine.
    EXPECT_GE(elapsed, 150ms) << what;
    EXPECT_LT(elapsed, 5s) << what;
  }
  EXPECT_TRUE(ReleaseMutex(heldMutex.get()));
}

TEST(ThreadTest, HandleIsSignalledAtEndWithTheExitCode) {
  Handle go(CreateEvent(true, false));
  // Held at `go`, so the checks for a running thread cannot race with its end. Returning its own
  // id lets one comparison check both the exit code and the id that CreateThread reported.
  LambdaThread thread([&] {
    WaitForSingleObject(go.get(), kGenerous);
    return GetCurrentThreadId();
  });
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.handle(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), WAIT_TIMEOUT);

  SetEvent(go.get());
  EXPECT_EQ(thread.Join(), thread.threadId());
  EXPECT_NE(thread.threadId(), GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), WAIT_OBJECT_0);  // stays signalled
}

TEST(ThreadTest, HandleMayBeClosedBeforeTheThreadEnds) {
  Handle go(CreateEvent(true, false));
  Handle done(CreateEvent(true, false));
  // ThreadStart is a plain function pointer, so the lambda cannot capture and gets its handles
  // through this struct.
  struct Shared {
    HANDLE go;
    HANDLE done;
  } shared{go.get(), done.get()};
  HANDLE thread = CreateThread(
      [](void* p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        WaitForSingleObject(s->go, kGenerous);
        SetEvent(s->done);
        return 7;
      },
      &shared, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread is still held at `go`, so its handle is closed first. With no handle left to wait
  // on, `done` has to show that it ran on.
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(go.get());
  EXPECT_EQ(WaitForSingleObject(done.get(), kGenerous), WAIT_OBJECT_0);
}

// A kernel object that does not derive from Waitable, so the cast in the wait calls yields null
// for it.
class NotWaitable : public KernelObject {};

TEST(WaitTest, RejectsInvalidHandlesAndArguments) {
  Handle event(CreateEvent(true, true));
  Handle mutex(CreateMutex(false));
  NotWaitable other;
  // The event at index 0 is signalled, yet both arrays must fail: the handles are all checked
  // before any object is tried.
  const HANDLE withNull[] = {event.get(), nullptr};
  const HANDLE withOther[] = {event.get(), &other};
  const HANDLE justEvent[] = {event.get()};

  struct Case {
    const char* what;
    std::function<DWORD()> call;
    DWORD lastError;
  };
  // The count of 65 is refused before the array is read, so its single entry is enough. The
  // wait-all case passes a valid count, so that it gets as far as the waitAll check.
  const std::vector<Case> cases = {
      {"single null", [] { return WaitForSingleObject(nullptr, 0); }, ERROR_INVALID_HANDLE},
      {"single non-waitable", [&] { return WaitForSingleObject(&other, 0); }, ERROR_INVALID_HANDLE},
      {"any with null", [&] { return WaitForMultipleObjects(2, withNull, false, 0); }, ERROR_INVALID_HANDLE},
      {"any with non-waitable", [&] { return WaitForMultipleObjects(2, withOther, false, 0); },
       ERROR_INVALID_HANDLE},
      {"count 0", [&] { return WaitForMultipleObjects(0, justEvent, false, 0); }, ERROR_INVALID_PARAMETER},
      {"count 65", [&] { return WaitForMultipleObjects(65, justEvent, false, 0); }, ERROR_INVALID_PARAMETER},
      {"wait all", [&] { return WaitForMultipleObjects(1, justEvent, true, 0); }, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    error::SetLastError(0);
    EXPECT_EQ(c.call(), WAIT_FAILED) << c.what;
    EXPECT_EQ(error::GetLastError(), c.lastError) << c.what;
  }

  error::SetLastError(0);
  // A valid handle of the wrong kind gets the same error as null.
  EXPECT_FALSE(SetEvent(mutex.get()));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReleaseMutex(event.get()));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReleaseSemaphore(nullptr, 1, nullptr));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(event.get(), &code));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ClockTest, SleepAdvancesTheTickCount) {
  const std::uint64_t before = GetTickCount64();
  const DWORD before32 = GetTickCount();
  Sleep(60);
  const std::uint64_t after = GetTickCount64();
  EXPECT_GE(after - before, 59u);  // millisecond truncation of both readings
  EXPECT_LT(after - before, 5000u);
  // Unsigned subtraction gives the right span even if the 32-bit count wraps in between: from
  // 0xFFFFFFF0 to 0x2C is 60.
  EXPECT_GE(GetTickCount() - before32, 59u);
}

}  // namespace
}  // namespace platform::sync
