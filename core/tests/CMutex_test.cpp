/*
 * Pins down who owns a CMutex and what Lock and Unlock answer in each situation. A thread can lock
 * again what it already owns, so contention needs a second thread, which Holder supplies: its
 * constructor returns once that thread's Lock has answered, and its destructor releases and joins.
 */
#include "Mendrake/CMutex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/error/hresult.h"
#include "testing/stand_in_root.h"

namespace {

constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x80070102u);
constexpr HRESULT kAbandoned = static_cast<HRESULT>(0x80070080u);
constexpr HRESULT kNotOwner = static_cast<HRESULT>(0x80070120u);

// Runs `lock` on a thread of its own and holds it there until the returned promise is set.
class Holder {
 public:
  explicit Holder(CMutex& mutex) {
    std::promise<HRESULT> locked;
    auto lockedResult = locked.get_future();
    m_thread = std::thread([&mutex, &locked, release = m_release.get_future()]() mutable {
      locked.set_value(mutex.Lock(INFINITE_WAIT));
      // Release must happen on this thread, since only the owner may unlock.
      release.wait();
      mutex.Unlock();
    });
    m_lockResult = lockedResult.get();
  }
  ~Holder() {
    // The promise must be set before the join, or the thread would wait for ever and the join with
    // it.
    m_release.set_value();
    m_thread.join();
  }
  HRESULT lockResult() const { return m_lockResult; }

 private:
  static constexpr DWORD INFINITE_WAIT = 0xFFFFFFFF;
  std::promise<void> m_release;
  std::thread m_thread;
  HRESULT m_lockResult = E_FAIL;
};

// A fresh name keeps the test from meeting a mutex of another run.
std::string UniqueName(const char* base) { return "Local\\" + korvo::testing::UniqueName(base); }

TEST(MutexTest, LockIsRecursiveAndUnlockNeedsAnOwner) {
  CMutex mutex;
  EXPECT_EQ(mutex.Lock(0), S_OK);
  EXPECT_EQ(mutex.Lock(0), S_OK);
  EXPECT_EQ(mutex.Unlock(), S_OK);
  EXPECT_EQ(mutex.Unlock(), S_OK);
  EXPECT_EQ(mutex.Unlock(), kNotOwner);
}

TEST(MutexTest, LockTimesOutAtOnceWhileAnotherThreadHoldsIt) {
  CMutex mutex;
  Holder holder(mutex);
  ASSERT_EQ(holder.lockResult(), S_OK);
  EXPECT_EQ(mutex.Lock(0), kTimedOut);
  EXPECT_EQ(mutex.Lock(30), kTimedOut);
}

TEST(MutexTest, AMutexLeftByAnEndedThreadIsAbandonedAndOwned) {
  CMutex mutex;
  std::thread([&] { ASSERT_EQ(mutex.Lock(0), S_OK); }).join();
  // Abandonment is reported once and still grants ownership, so it needs its own Unlock; the next
  // Lock is an ordinary success.
  EXPECT_EQ(mutex.Lock(0), kAbandoned);
  EXPECT_EQ(mutex.Unlock(), S_OK);
  EXPECT_EQ(mutex.Lock(0), S_OK);
  EXPECT_EQ(mutex.Unlock(), S_OK);
}

TEST(MutexTest, TwoObjectsWithOneNameAreOneMutex) {
  const std::string name = UniqueName("mendrake-mutex");
  CMutex first(false, name.c_str());
  // With false as the third argument the mutex is only opened, so it must already exist under that
  // name.
  CMutex opened(false, name.c_str(), false);
  Holder holder(first);
  ASSERT_EQ(holder.lockResult(), S_OK);
  CMutex joined(false, name.c_str());
  EXPECT_EQ(joined.Lock(0), kTimedOut);
  EXPECT_EQ(opened.Lock(0), kTimedOut);
}

TEST(MutexTest, WithoutAHandleLockAndUnlockFail) {
  CMutex missing(false, UniqueName("mendrake-never-created").c_str(), false);
  EXPECT_EQ(missing.Lock(0), E_FAIL);
  EXPECT_EQ(missing.Unlock(), E_FAIL);
}

}  // namespace
