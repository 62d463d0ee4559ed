/*
 * Exercises CDispatchQue from the producer's and the consumer's side. A message is taken from the
 * queue's pool with GetObjectW, filled, posted, received through GetEvent or WaitEvent and given
 * back with ReleaseObj; GetCacheCount shows how many are still out. The later tests use SendEvent
 * instead, which hands the message to a window, often one pumped by another thread, or to a
 * callback. Most checks turn on who holds a message at a given moment.
 */
#include "Mendrake/CDispatchQue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel_object.h"
#include "platform/sync/wait.h"
#include "platform/ui/window.h"

namespace {

// An upper bound for waits that should end early, so only a failing run spends it.
constexpr DWORD kGenerousMs = 10000;
constexpr UINT kDeliveryMessage = WM_APP + 1;

TEST(DispatchQueTest, WaitReportsStopAndTimeOut) {
  CDispatchQue queue;
  HANDLE stop = platform::sync::CreateEvent(true, true);
  // Starts as a non-null address that is never dereferenced, so the check below proves that the
  // wait itself cleared it.
  DispatchObj* out = reinterpret_cast<DispatchObj*>(&queue);
  EXPECT_EQ(queue.WaitEvent(&out, stop, kGenerousMs), CDispatchQue::kWaitStopped);
  EXPECT_EQ(out, nullptr);
  // Without a stop handle and with a time of 0, the wait is a plain poll.
  EXPECT_EQ(queue.WaitEvent(&out, nullptr, 0), CDispatchQue::kWaitTimedOut);
  EXPECT_FALSE(queue.GetEvent(&out));
  EXPECT_EQ(out, nullptr);
  platform::CloseHandle(stop);
}

// Messages go before the stop: the second wait reports the stop only when nothing is left to take.
// A consumer can therefore finish its backlog after being asked to stop.
TEST(DispatchQueTest, APostedMessageIsTakenWithoutWaitingEvenWhenStopIsSignalled) {
  CDispatchQue queue;
  HANDLE stop = platform::sync::CreateEvent(true, true);
  DispatchObj* posted = queue.GetObjectW();
  posted->SetCode(52);
  ASSERT_TRUE(queue.PostEvent(posted));
  DispatchObj* out = nullptr;
  EXPECT_EQ(queue.WaitEvent(&out, stop, kGenerousMs), CDispatchQue::kWaitTaken);
  EXPECT_EQ(out, posted);
  EXPECT_EQ(queue.WaitEvent(&out, stop, kGenerousMs), CDispatchQue::kWaitStopped);
  platform::CloseHandle(stop);
}

TEST(DispatchQueTest, OnlyPostedMessagesAreHandedOutInTheOrderOfTaking) {
  CDispatchQue queue;
  DispatchObj* a = queue.GetObjectW();
  DispatchObj* b = queue.GetObjectW();
  DispatchObj* c = queue.GetObjectW();
  DispatchObj* unposted = queue.GetObjectW();
  ASSERT_NE(unposted, nullptr);
  DispatchObj* d = queue.GetObjectW();
  // Posted in a different order than taken: d, b, c, a go in, yet a, b, c, d must come out.
  ASSERT_TRUE(queue.PostEvent(d));
  ASSERT_TRUE(queue.PostEvent(b));
  ASSERT_TRUE(queue.PostEvent(c));
  ASSERT_TRUE(queue.PostEvent(a));

  std::vector<DispatchObj*> received;
  DispatchObj* out = nullptr;
  // Any result other than a taken message ends the loop, whether a time-out or a wake-up left over
  // from the posts.
  while (queue.WaitEvent(&out, nullptr, 0) == CDispatchQue::kWaitTaken) {
    received.push_back(out);
  }
  // Nothing is released in this test, so the four received messages and the unposted one are all
  // still out: 4 + 1 = 5.
  EXPECT_EQ(received, (std::vector<DispatchObj*>{a, b, c, d}));
  // The unposted one, taken before d, stays with its producer.
  EXPECT_EQ(queue.GetCacheCount(), 5);
  EXPECT_FALSE(queue.GetEvent(&out));
}

TEST(DispatchQueTest, AHandedOutMessageIsNeverHandedOutAgain) {
  CDispatchQue queue;
  DispatchObj* posted = queue.GetObjectW();
  ASSERT_TRUE(queue.PostEvent(posted));
  DispatchObj* out = nullptr;
  ASSERT_TRUE(queue.GetEvent(&out));
  EXPECT_EQ(out, posted);
  // Not released yet: still in use, but no longer waiting for the consumer.
  EXPECT_EQ(queue.GetCacheCount(), 1);
  EXPECT_FALSE(queue.GetEvent(&out));
  // The post's wake-up is still pending: the wait ends at once, with nothing to take.
  EXPECT_EQ(queue.WaitEvent(&out, nullptr, 0), CDispatchQue::kWaitFailed);
  EXPECT_EQ(out, nullptr);
  // The failed wait used up the pending wake-up, so this one finds neither a message nor a signal.
  EXPECT_EQ(queue.WaitEvent(&out, nullptr, 0), CDispatchQue::kWaitTimedOut);
  EXPECT_TRUE(queue.ReleaseObj(posted));
  EXPECT_FALSE(queue.GetEvent(&out));
}

TEST(DispatchQueTest, PostingRefusesMessagesThatAreNotTakenOrAlreadyPosted) {
  CDispatchQue queue;
  // Made outside the queue, so it was never taken from its pool.
  DispatchObj stranger;
  EXPECT_FALSE(queue.PostEvent(&stranger));
  DispatchObj* obj = queue.GetObjectW();
  EXPECT_TRUE(queue.PostEvent(obj));
  EXPECT_FALSE(queue.PostEvent(obj));
  DispatchObj* out = nullptr;
  EXPECT_TRUE(queue.GetEvent(&out));
  // The refused second post must not have queued the message twice.
  EXPECT_FALSE(queue.GetEvent(&out));
}

TEST(DispatchQueTest, AReleasedMessageComesBackBlank) {
  CDispatchQue queue;
  queue.SetPreload(1, true);
  DispatchObj* obj = queue.GetObjectW();
  obj->SetCode(101);
  obj->SetParam(20, u"262");
  ASSERT_TRUE(queue.PostEvent(obj));
  DispatchObj* out = nullptr;
  ASSERT_TRUE(queue.GetEvent(&out));
  EXPECT_TRUE(queue.ReleaseObj(out));
  // The first release already put the object back, so a second one is refused.
  EXPECT_FALSE(queue.ReleaseObj(out));
  EXPECT_EQ(queue.GetCacheCount(), 0);

  DispatchObj* again = queue.GetObjectW();
  // The same address and a created count of 1 show that the object was reused; the blank code and
  // parameters show that the release cleared it.
  EXPECT_EQ(again, obj);
  EXPECT_EQ(again->GetCode(), 0);
  EXPECT_EQ(again->GetParamCount(), 0u);
  EXPECT_EQ(queue.GetCreatedCount(), 1);
}

// A queue whose wake-up event could not be made, as when the system is out of handles.
class QueueWithoutWakeEvent : public CDispatchQue {
 public:
  QueueWithoutWakeEvent() {
    // Closed before the member is overwritten, as the handle would otherwise be lost.
    platform::CloseHandle(m_hWakeEvent);
    m_hWakeEvent = nullptr;
  }
};

// A failed post also ends the producer's hold on the message: it is already back in the pool and
// must not be released or filled again. The test still reads it to see that it is blank.
TEST(DispatchQueTest, APostThatCannotWakeTheConsumerGivesTheMessageBackCleared) {
  QueueWithoutWakeEvent queue;
  DispatchObj* obj = queue.GetObjectW();
  obj->SetCode(2);
  obj->SetParam(6, 1);
  EXPECT_FALSE(queue.PostEvent(obj));
  EXPECT_EQ(queue.GetCacheCount(), 0);
  EXPECT_EQ(obj->GetCode(), 0);
  EXPECT_EQ(obj->GetParamCount(), 0u);
  DispatchObj* out = nullptr;
  EXPECT_FALSE(queue.GetEvent(&out));
  // With no event to wait on, even a zero-length wait reports failure and not a time-out.
  EXPECT_EQ(queue.WaitEvent(&out, nullptr, 0), CDispatchQue::kWaitFailed);
}

// Four producers post 500 messages each, 2000 in all. Each message carries its producer as the
// code and a running number as parameter 6, so the consumer can check the order within a producer;
// between producers no order is expected.
TEST(DispatchQueTest, ManyProducersOneConsumerEachMessageOnceInOrderPerProducer) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 500;
  CDispatchQue queue;
  std::vector<std::thread> producers;
  std::atomic<int> failedPosts{0};
  for (int producer = 1; producer <= kProducers; ++producer) {
    // `producer` is captured by value because the loop changes it while the threads run.
    producers.emplace_back([&queue, &failedPosts, producer] {
      for (int sequence = 0; sequence < kPerProducer; ++sequence) {
        DispatchObj* obj = queue.GetObjectW();
        if (obj == nullptr) {
          ++failedPosts;
          continue;
        }
        obj->SetCode(producer);
        obj->SetParam(6, sequence);
        if (!queue.PostEvent(obj)) {
          ++failedPosts;
        }
      }
    });
  }

  std::map<int, int> nextSequence;
  std::set<DispatchObj*> held;
  int received = 0;
  int emptyWakeUps = 0;
  while (received < kProducers * kPerProducer) {
    DispatchObj* obj = nullptr;
    const int result = queue.WaitEvent(&obj, nullptr, kGenerousMs);
    if (result == CDispatchQue::kWaitFailed) {
      ++emptyWakeUps;  // a wake-up whose message an earlier call already took
      continue;
    }
    ASSERT_EQ(result, CDispatchQue::kWaitTaken) << "after " << received << " messages";
    CParmObj sequence;
    ASSERT_TRUE(obj->GetParam(6, &sequence));
    // The map creates a missing counter as 0, which is the first number each producer sends.
    EXPECT_EQ(sequence.GetIntValue(), nextSequence[obj->GetCode()]++) << "producer " << obj->GetCode();
    ++received;
    // Hold some messages a while: a held message must not come round again.
    EXPECT_TRUE(held.insert(obj).second);
    // Releasing in batches of eight lets the pool reuse objects while others are still held, which
    // is when a mix-up would make the insert above fail.
    if (held.size() == 8) {
      for (DispatchObj* done : held) {
        EXPECT_TRUE(queue.ReleaseObj(done));
      }
      held.clear();
    }
  }
  // 2000 messages fill exactly 250 batches of 8, so this loop has work only if the constants
  // change.
  for (DispatchObj* done : held) {
    EXPECT_TRUE(queue.ReleaseObj(done));
  }
  for (std::thread& producer : producers) {
    producer.join();
  }
  EXPECT_EQ(failedPosts, 0);
  for (int producer = 1; producer <= kProducers; ++producer) {
    EXPECT_EQ(nextSequence[producer], kPerProducer);
  }
  DispatchObj* extra = nullptr;
  EXPECT_FALSE(queue.GetEvent(&extra));
  EXPECT_EQ(queue.GetCacheCount(), 0);
  // A post leaves at most one wake-up behind, so the empty ones cannot outnumber the messages.
  EXPECT_LE(emptyWakeUps, kProducers * kPerProducer);
}

// --- delivery to a receiver ---

struct Delivery {
  HWND window = nullptr;
  // Deliveries are expected to carry 0, so a record that was never filled in cannot pass for one.
  WPARAM wParam = 1;
  int code = -1;
  int param = -1;
};

// Copies the values out, since the object may be released and blanked right after. `param` stays
// -1 when the message has no parameter 24.
Delivery Describe(HWND window, WPARAM wParam, const DispatchObj& obj) {
  Delivery delivery{window, wParam, obj.GetCode(), -1};
  CParmObj parm;
  if (obj.GetParam(24, &parm)) {
    delivery.param = parm.GetIntValue();
  }
  return delivery;
}

// A window owned by a thread of its own that pumps its messages until the object goes.
class WindowThread {
 public:
  explicit WindowThread(platform::ui::WindowProc procedure) {
    std::promise<HWND> created;
    auto window = created.get_future();
    m_thread = std::thread([this, &created, procedure = std::move(procedure)] {
      HWND own = platform::ui::CreateWindow([procedure](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
        // Handled before the test's procedure sees it, and on the pumping thread, whose loop the
        // quit message has to end.
        if (message == kQuitRequest) {
          platform::ui::PostQuitMessage(0);
          return LRESULT{0};
        }
        return procedure(w, message, wParam, lParam);
      });
      created.set_value(own);
      MSG message;
      while (platform::ui::GetMessage(&message) > 0) {
        platform::ui::DispatchMessage(&message);
      }
      platform::ui::DestroyWindow(own);
    });
    // Blocks until the thread has made its window, so window() has its handle as soon as the
    // constructor returns.
    m_window = window.get();
  }
  ~WindowThread() {
    platform::ui::PostMessage(m_window, kQuitRequest, 0, 0);
    // After the join the procedure can no longer run, so what it captured by reference must only
    // outlive this object. Tests therefore declare such locals before the WindowThread.
    m_thread.join();
  }
  HWND window() const { return m_window; }

 private:
  static constexpr UINT kQuitRequest = WM_APP + 99;
  std::thread m_thread;
  HWND m_window = nullptr;
};

class DeliveryTest : public ::testing::Test {
 protected:
  DispatchObj* FilledMessage(int code, int percent) {
    DispatchObj* obj = m_queue.GetObjectW();
    obj->SetCode(code);
    obj->SetParam(24, percent);
    return obj;
  }
  // Handlers on a window's thread release into this queue; as a fixture member it outlives the
  // WindowThread local to a test.
  CDispatchQue m_queue;
};

TEST_F(DeliveryTest, PostedToAWindowOfAnotherThreadWhichReleasesIt) {
  std::promise<Delivery> received;
  WindowThread receiver([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDeliveryMessage) {
      auto* obj = reinterpret_cast<DispatchObj*>(lParam);
      // The record is published before the release, so when the future is ready the message may
      // still be out. That is why this test does not check the cache count.
      received.set_value(Describe(window, wParam, *obj));
      m_queue.ReleaseObj(obj);
    }
    return LRESULT{0};
  });
  m_queue.SetWndEvent(receiver.window(), static_cast<int>(kDeliveryMessage));
  EXPECT_EQ(m_queue.GetWinHandle(), receiver.window());

  // With false the message is posted and the call does not wait for the handler; the future shows
  // that it arrived.
  EXPECT_TRUE(m_queue.SendEvent(FilledMessage(100, 42), false));
  auto delivered = received.get_future();
  ASSERT_EQ(delivered.wait_for(std::chrono::milliseconds(kGenerousMs)), std::future_status::ready);
  const Delivery delivery = delivered.get();
  EXPECT_EQ(delivery.window, receiver.window());
  EXPECT_EQ(delivery.wParam, 0u);
  EXPECT_EQ(delivery.code, 100);
  EXPECT_EQ(delivery.param, 42);
}

TEST_F(DeliveryTest, SentToAWindowOfAnotherThreadHasRunWhenSendReturns) {
  Delivery delivery;  // written by the window's thread while this one waits in the send
  WindowThread receiver([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDeliveryMessage) {
      auto* obj = reinterpret_cast<DispatchObj*>(lParam);
      delivery = Describe(window, wParam, *obj);
      m_queue.ReleaseObj(obj);
    }
    return LRESULT{0};  // a 0 answer is still a delivery
  });
  m_queue.SetWndEvent(receiver.window(), static_cast<int>(kDeliveryMessage));
  EXPECT_TRUE(m_queue.SendEvent(FilledMessage(102, 7), true));
  EXPECT_EQ(delivery.code, 102);
  EXPECT_EQ(delivery.param, 7);
  EXPECT_EQ(delivery.wParam, 0u);
  // The handler released the message before the send returned, so the count can be checked at
  // once.
  EXPECT_EQ(m_queue.GetCacheCount(), 0);
}

TEST_F(DeliveryTest, AFailedWindowDeliveryGivesTheMessageBackCleared) {
  // Destroying the window straight away leaves a handle that can no longer receive, which makes
  // both the posted and the sent delivery fail.
  HWND gone = platform::ui::CreateWindow([](HWND, UINT, WPARAM, LPARAM) { return LRESULT{0}; });
  ASSERT_TRUE(platform::ui::DestroyWindow(gone));
  m_queue.SetWndEvent(gone, static_cast<int>(kDeliveryMessage));
  for (const bool synchronous : {false, true}) {
    SCOPED_TRACE(synchronous);
    DispatchObj* obj = FilledMessage(106, 1);
    EXPECT_FALSE(m_queue.SendEvent(obj, synchronous));
    EXPECT_EQ(m_queue.GetCacheCount(), 0);
    EXPECT_EQ(obj->GetCode(), 0);
    EXPECT_EQ(obj->GetParamCount(), 0u);
  }
}

// A global, because the callback is a plain function pointer and is passed nothing but the
// message.
Delivery g_callbackDelivery;
void RecordingCallback(void* object) {
  g_callbackDelivery = Describe(nullptr, 0, *static_cast<DispatchObj*>(object));
}

TEST_F(DeliveryTest, TheCallbackSeesTheMessageOnlyDuringTheCall) {
  struct Case {
    bool window;
    bool callback;
  };
  HWND own = platform::ui::CreateWindow([](HWND, UINT, WPARAM, LPARAM) { return LRESULT{0}; });
  for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << "window " << c.window << " callback " << c.callback);
    g_callbackDelivery = Delivery{};
    CDispatchQue queue;
    // With a window but message 0 the window is not used.
    queue.SetWndEvent(c.window ? own : nullptr, 0);
    queue.SetCallback(c.callback ? &RecordingCallback : nullptr);
    DispatchObj* obj = queue.GetObjectW();
    obj->SetCode(51);
    obj->SetParam(24, 9);
    // False even when the callback ran: the queue has taken the message back by the time the call
    // returns, so no receiver is left holding it. The record tells the cases apart, with 51 and 9
    // after a callback and -1 for both without one.
    EXPECT_FALSE(queue.SendEvent(obj, false));
    EXPECT_EQ(g_callbackDelivery.code, c.callback ? 51 : -1);
    EXPECT_EQ(g_callbackDelivery.param, c.callback ? 9 : -1);
    EXPECT_EQ(queue.GetCacheCount(), 0);
    EXPECT_EQ(obj->GetCode(), 0);
  }
  MSG pending;
  // The window belongs to this thread, so a message wrongly posted to it would be waiting here.
  EXPECT_FALSE(platform::ui::PeekMessage(&pending, true));
  platform::ui::DestroyWindow(own);
}

}  // namespace
