/*
 * Tests windows as message endpoints tied to the thread that created them: posted messages wait in
 * that thread's queue, while sent ones run the window procedure and bring back its result. Tests
 * with several threads use latches, joins and the queue status to fix the order of events, so none
 * of them depends on a sleep. Most procedures capture locals of the test by reference, so those
 * locals are declared before the window and the window is destroyed before they go out of scope.
 * Destroying calls the procedure once more with WM_DESTROY, which the procedures and the counts
 * have to allow for.
 */
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error/last_error.h"

namespace platform::ui {
namespace {

using error::GetLastError;

struct Received {
  UINT message;
  WPARAM wParam;
};

// Pumps the calling thread's queue until WM_QUIT; returns the quit message.
MSG PumpUntilQuit() {
  MSG message{};
  // GetMessage gives 0 for WM_QUIT. Testing for more than zero also ends the loop on a negative
  // result, which a plain truth test would take for a message.
  while (GetMessage(&message) > 0) {
    DispatchMessage(&message);
  }
  return message;
}

// Waits, without sleeping, until a message sent by another thread is queued for this thread.
bool WaitForSentMessage() {
  // The deadline turns a send that never arrives into a failed assertion instead of a test that
  // hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The high half of the status holds the kinds still waiting and the low half those new since the
  // last call. The high half is the one to poll, because looking clears the "new" mark. The shift
  // binds tighter than &, so it is done first.
  while ((GetQueueStatus(QS_SENDMESSAGE) >> 16 & QS_SENDMESSAGE) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

TEST(Window, PostedMessagesArriveInOrderThenQuit) {
  std::vector<Received> received;
  HWND window = CreateWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    received.push_back({message, wParam});
    return 0;
  });
  ASSERT_TRUE(IsWindow(window));
  for (WPARAM i = 1; i <= 3; ++i) {
    ASSERT_TRUE(PostMessage(window, WM_USER + static_cast<UINT>(i), i * 10, 0));
  }
  PostQuitMessage(7);  // comes after the messages already posted
  const MSG quit = PumpUntilQuit();
  EXPECT_EQ(quit.message, WM_QUIT);
  EXPECT_EQ(quit.wParam, 7u);
  ASSERT_EQ(received.size(), 3u);
  for (UINT i = 0; i < 3; ++i) {
    EXPECT_EQ(received[i].message, WM_USER + 1 + i);
    EXPECT_EQ(received[i].wParam, (i + 1) * 10u);
  }
  MSG none{};
  EXPECT_FALSE(PeekMessage(&none, true)) << "WM_QUIT is taken once";
  // Comes after the checks on the received list, since WM_DESTROY adds one more entry to it.
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(Window, PeekLeavesOrTakesTheMessage) {
  HWND window = CreateWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  MSG message{};
  EXPECT_FALSE(PeekMessage(&message, true));
  ASSERT_TRUE(PostMessage(window, WM_USER, 1, 2));
  // Passing false leaves the message queued, so the next call finds the same one, and only the
  // call after that finds nothing.
  ASSERT_TRUE(PeekMessage(&message, false));
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(message.message, WM_USER);
  ASSERT_TRUE(PeekMessage(&message, true));
  EXPECT_EQ(message.lParam, 2);
  EXPECT_FALSE(PeekMessage(&message, true));
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(Window, DestroyedWindowRefusesMessages) {
  std::vector<UINT> received;
  HWND window = CreateWindow([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    received.push_back(message);
    return 1;
  });
  ASSERT_TRUE(PostMessage(window, WM_USER, 0, 0));
  MSG stale{};
  // Keeps a copy of the message from before the window is destroyed, to be dispatched to the dead
  // handle further down.
  ASSERT_TRUE(PeekMessage(&stale, false));
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(received, std::vector<UINT>{WM_DESTROY});
  MSG message{};
  EXPECT_FALSE(PeekMessage(&message, true)) << "destroying drops the window's posted messages";

  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(DispatchMessage(&stale), 0);
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(received.size(), 1u) << "nothing reaches a destroyed window";
}

TEST(Window, OnlyTheOwningThreadDestroys) {
  HWND window = CreateWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  // Starts as true so that the check fails unless the other thread really stored a refusal.
  bool destroyed = true;
  DWORD lastError = 0;
  std::thread other([&] {
    destroyed = DestroyWindow(window);
    // Read inside the thread, because Win32 keeps the last error separately for each thread.
    lastError = GetLastError();
  });
  other.join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(lastError, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(Window, SendFromTheOwnerCallsTheProcedureDirectly) {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id ranOn;
  HWND window = CreateWindow([&](HWND, UINT, WPARAM wParam, LPARAM lParam) -> LRESULT {
    ranOn = std::this_thread::get_id();
    return static_cast<LRESULT>(wParam) + lParam;
  });
  // This thread never pumps here, so 40 + 2 can only come back if the send calls the procedure
  // itself.
  EXPECT_EQ(SendMessage(window, WM_USER, 40, 2), 42);
  EXPECT_EQ(ranOn, self);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(Window, SendFromAnotherThreadWaitsForTheOwnerToPump) {
  const std::thread::id owner = std::this_thread::get_id();
  // Atomic because the procedure reads it on the owner's thread while the sender's thread may
  // write it. The plain variables are checked only after the join.
  std::atomic<bool> sendReturned{false};
  bool senderBlockedWhileProcedureRan = false;
  std::thread::id ranOn;
  HWND window = CreateWindow([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message == WM_USER) {
      ranOn = std::this_thread::get_id();
      senderBlockedWhileProcedureRan = !sendReturned.load();
      // Lets the owner's pump end once the send has been served. The later WM_DESTROY takes the
      // other branch and posts no second quit.
      PostQuitMessage(0);
      return static_cast<LRESULT>(wParam) * 2;
    }
    (void)hwnd;
    return 0;
  });
  LRESULT result = 0;
  std::thread sender([&] {
    result = SendMessage(window, WM_USER, 21, 0);
    sendReturned = true;
  });
  PumpUntilQuit();
  sender.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ranOn, owner);
  EXPECT_TRUE(senderBlockedWhileProcedureRan);
  EXPECT_TRUE(DestroyWindow(window));
}

// Two threads, each owning a window, each sending to the other's window at the same moment.
// Neither pumps: each runs the other's message while it waits for its own.
TEST(Window, MutualSendsBetweenTwoThreadsComplete) {
  std::atomic<HWND> windows[2] = {nullptr, nullptr};
  LRESULT results[2] = {0, 0};
  std::latch created(2);
  auto run = [&](int self) {
    windows[self] = CreateWindow([self](HWND, UINT, WPARAM wParam, LPARAM) -> LRESULT {
      PostQuitMessage(0);  // this thread has now served the other one
      return static_cast<LRESULT>(wParam) + 100 * (self + 1);
    });
    // Both windows must exist before either thread sends, or one could read a handle that is still
    // null.
    created.arrive_and_wait();
    // Thread 0 sends 0 to window 1 and gets 0 + 100 * 2 = 200; thread 1 sends 1 to window 0 and
    // gets 1 + 100 = 101.
    results[self] = SendMessage(windows[1 - self], WM_USER, static_cast<WPARAM>(self), 0);
    // If the other's message already ran during our own send, its quit is waiting and this returns
    // at once.
    PumpUntilQuit();  // the other's message may still be waiting if ours finished first
    DestroyWindow(windows[self]);
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();
  EXPECT_EQ(results[0], 200);  // 0 + 200, from the second thread's window
  EXPECT_EQ(results[1], 101);
}

// A procedure that sends back to the thread waiting on it: the waiting sender runs it.
TEST(Window, NestedSendBackToTheWaitingSenderCompletes) {
  HWND mine = CreateWindow(
      [](HWND, UINT, WPARAM wParam, LPARAM) -> LRESULT { return static_cast<LRESULT>(wParam) + 1; });
  std::atomic<HWND> theirs{nullptr};
  std::latch ready(1);
  std::thread other([&] {
    theirs = CreateWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
      // WM_DESTROY must not reach the send below. By then the main thread is blocked in join and
      // runs no messages, so sending to its window would leave both threads waiting for each
      // other.
      if (message != WM_USER) {
        return 0;
      }
      PostQuitMessage(0);
      return SendMessage(mine, WM_USER, wParam * 10, 0);
    });
    ready.count_down();
    PumpUntilQuit();
    DestroyWindow(theirs);
  });
  ready.wait();
  // The 4 becomes 40 in the other thread's procedure, which sends it back here. This thread, still
  // inside its own send, runs the first window's procedure and adds 1.
  EXPECT_EQ(SendMessage(theirs, WM_USER, 4, 0), 41);
  other.join();
  EXPECT_TRUE(DestroyWindow(mine));
}

TEST(Window, DestroyReleasesAWaitingSender) {
  std::vector<UINT> received;
  HWND window = CreateWindow([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    received.push_back(message);
    return 5;
  });
  // Starts at -1 so that the 0 checked below must come from the released send.
  LRESULT result = -1;
  DWORD lastError = 0;
  std::thread sender([&] {
    result = SendMessage(window, WM_USER, 0, 0);
    lastError = GetLastError();
  });
  // The window may only be destroyed once the message is known to be queued; earlier, the sender
  // would merely find a dead handle. The wait looks at the status without running the message.
  ASSERT_TRUE(WaitForSentMessage());
  ASSERT_TRUE(DestroyWindow(window));
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lastError, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(received, std::vector<UINT>{WM_DESTROY}) << "the pending message never ran";
}

TEST(Window, QueueStatusTellsWaitingAndNewKinds) {
  HWND window = CreateWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  const DWORD kinds = QS_POSTMESSAGE | QS_SENDMESSAGE;
  EXPECT_EQ(GetQueueStatus(kinds), 0u);
  ASSERT_TRUE(PostMessage(window, WM_USER, 0, 0));
  EXPECT_EQ(GetQueueStatus(kinds), (QS_POSTMESSAGE << 16) | QS_POSTMESSAGE);
  EXPECT_EQ(GetQueueStatus(kinds), QS_POSTMESSAGE << 16) << "no longer new once looked at";
  EXPECT_TRUE(DestroyWindow(window));
  // The posted message went with its window, so nothing is left waiting.
  EXPECT_EQ(GetQueueStatus(kinds), 0u);
}

TEST(Window, WindowsGoWithTheirThread) {
  HWND window = nullptr;
  std::thread owner([&] { window = CreateWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }); });
  // The thread ends without destroying its window, and once it is joined the handle must already
  // be dead.
  owner.join();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Window, HandlesAreNeverReused) {
  HWND first = CreateWindow(nullptr);
  ASSERT_TRUE(DestroyWindow(first));
  // Created straight after the first is destroyed, when a freed address or slot would be the
  // likeliest to come back.
  HWND second = CreateWindow(nullptr);
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(SendMessage(second, WM_USER, 0, 0), 0) << "a window without a procedure answers 0";
  EXPECT_TRUE(DestroyWindow(second));
}

}  // namespace
}  // namespace platform::ui
