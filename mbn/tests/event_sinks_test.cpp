// The sinks turn the platform's callbacks into mediator messages, in the order the extension
// relies on, and signal the completion events after them.
#include <gtest/gtest.h>

#include "../src/CompletionEvents.h"
#include "../src/MediatorTap.h"
#include "device_test_support.h"
#include "platform/sync/wait.h"

namespace Korvo::Ostrand::testing {
namespace {

class EventSinksTest : public DeviceLibraryTest {
 protected:
  void TearDown() override {
    // The tap's lambda refers to locals of the test body, which has returned by now. It must be
    // gone before the base class releases the manager, which might still cause messages.
    SetMediatorTap({});
    DeviceLibraryTest::TearDown();
  }

  // A firmware service of modem A on the test's own device-services manager.
  std::shared_ptr<mbn::IMbnDeviceService> Service(const std::u16string& serviceId) {
    // EXPECT is used because ASSERT cannot return from a function with a result. On a failure the
    // answer can be null, so the callers assert it.
    std::shared_ptr<mbn::IMbnDeviceServicesManager> services;
    EXPECT_EQ(mbn::CreateDeviceServicesManager(&services), S_OK);
    std::shared_ptr<mbn::IMbnDeviceServicesContext> context;
    EXPECT_EQ(services->GetDeviceServicesContext(kModemA, &context), S_OK);
    std::shared_ptr<mbn::IMbnDeviceService> service;
    if (context) {
      EXPECT_EQ(context->GetDeviceService(serviceId, &service), S_OK);
    }
    return service;
  }

  // Opens a command session on the service and waits for the platform to open it.
  static void OpenSession(const std::shared_ptr<mbn::IMbnDeviceService>& service) {
    // The event is signalled by the library's sink, so a manager must already exist. It is reset
    // before the request so that an old signal cannot be taken for this opening.
    CompletionEvent opened(kOpenCommandSessionCompleteEvent);
    platform::sync::ResetEvent(opened.handle);
    ULONG request = 0;
    ASSERT_EQ(service->OpenCommandSession(&request), S_OK);
    ASSERT_EQ(platform::sync::WaitForSingleObject(opened.handle, 20000), WAIT_OBJECT_0);
  }

  // Closes the handle on the early return of a failed ASSERT too.
  struct CompletionEvent {
    explicit CompletionEvent(std::string_view name) : handle(OpenCompletionEvent(name)) {}
    ~CompletionEvent() { CloseCompletionEvent(handle); }
    HANDLE handle;
  };

  // Filled by the tap and read by the test, possibly on different threads, hence the lock and the
  // condition.
  struct Seen {
    std::vector<std::string> steps;
    std::mutex lock;
    std::condition_variable changed;
  };
};

// Records messages 11, 21, 22 of one request, and whether the set-command event was already
// signalled when each arrived.
TEST_F(EventSinksTest, ASetCommandCompletionSendsTheFailureFirstThenTheCompletionThenSignals) {
  struct Case {
    const char* status;
    std::vector<std::string> expected;
  };
  // Status 0x80070032 gives message 21 and E_FAIL gives message 22, both ahead of message 11.
  // Success gives message 11 alone. The event closes the row in all three.
  const Case cases[] = {
      {"0x80070032", {"21", "11", "event"}},
      {"E_FAIL", {"22", "11", "event"}},
      {"S_OK", {"11", "event"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    InstallModem(MakerInterface(kModemA, "356938035643809",
                                std::string(R"(, "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}",
                                    "set": {"7": {"status": ")") + c.status + R"("}}}])"));
    IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(2);
    ASSERT_NE(manager, nullptr);
    CompletionEvent setEvent(kSetCommandCompleteEvent);
    HANDLE setDone = setEvent.handle;
    platform::sync::ResetEvent(setDone);
    Seen seen;
    // The tap is set after the manager is made but before the command is sent, so it cannot miss a
    // message of this request.
    SetMediatorTap([&](int message, void*) {
      if (message != kMsgSetCommandComplete && message != kMsgSetCommandTraceNotStarted &&
          message != kMsgSetCommandGenericFailure) {
        return;
      }
      std::lock_guard lock(seen.lock);
      // A timeout of 0 only looks at the event. If it were signalled before message 11, the
      // success row would read "event", "11", "event" and fail.
      if (platform::sync::WaitForSingleObject(setDone, 0) == WAIT_OBJECT_0) seen.steps.push_back("event");
      seen.steps.push_back(std::to_string(message));
    });
    auto service = Service(u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}");
    ASSERT_NE(service, nullptr);
    OpenSession(service);
    ULONG request = 0;
    ASSERT_EQ(service->SetCommand(7, nullptr, &request), S_OK);
    ASSERT_EQ(platform::sync::WaitForSingleObject(setDone, 20000), WAIT_OBJECT_0);
    SetMediatorTap({});
    // The wait above has seen the signal, so its step is added by hand after the messages that
    // came before it.
    seen.steps.push_back("event");
    EXPECT_EQ(seen.steps, c.expected);
    // The next round needs a manager that starts on its own modem.
    manager->ReleaseInstance();
  }
}

TEST_F(EventSinksTest, EventNotificationsOfAnyServiceTakeTheTraceDataPathLikeReadData) {
  // The modem ends the stream itself after three blocks and delivers them as event notifications,
  // yet they must arrive as the same trace-data message that read data uses.
  InstallModem(MakerInterface(kModemA, "356938035643809",
                              R"(, "trace": {"block_bytes": 8, "interval_ms": 1, "total": 3,
                                  "delivery": "event_notification", "event_id": 9})"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(2);
  ASSERT_NE(manager, nullptr);
  Seen seen;
  SetMediatorTap([&](int message, void* payload) {
    // The payload's type depends on the message, so the filter has to come before the cast to
    // bytes.
    if (message != kMsgTraceData) return;
    std::lock_guard lock(seen.lock);
    seen.steps.push_back(std::to_string(static_cast<const mbn::Bytes*>(payload)->size()));
    seen.changed.notify_all();
  });
  auto service = Service(u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}");
  ASSERT_NE(service, nullptr);
  OpenSession(service);
  ULONG request = 0;
  const mbn::Bytes on = {3, 0, 0, 0};
  ASSERT_EQ(service->SetCommand(1, &on, &request), S_OK);
  // Locked only after the command is sent: the tap needs the same lock to record blocks. The wait
  // gives it up while it sleeps.
  std::unique_lock lock(seen.lock);
  ASSERT_TRUE(seen.changed.wait_for(lock, kGenerous, [&] { return seen.steps.size() >= 3; }));
  EXPECT_EQ(seen.steps, (std::vector<std::string>{"8", "8", "8"}));
}

TEST_F(EventSinksTest, ArrivalAndRemovalBecomeMessagesZeroAndOneWithTheInterfaceId) {
  // The arrival at 20 ms and the removal at 60 ms come from the scenario alone, and no call of the
  // test triggers them.
  InstallModem(MakerInterface(kModemA, "356938035643809", R"(, "arrive_ms": 20, "remove_ms": 60)"));
  Seen seen;
  // Watching before the manager is made: on a loaded machine its making may outlast the 20 ms.
  SetMediatorTap([&](int message, void* payload) {
    if (message != kMsgInterfaceArrival && message != kMsgInterfaceRemoval) return;
    // Both messages carry the interface id as a string. Another id would be noted as " ?" and fail
    // the comparison.
    const auto* id = static_cast<const std::u16string*>(payload);
    std::lock_guard lock(seen.lock);
    seen.steps.push_back(std::to_string(message) + (*id == kModemA ? " A" : " ?"));
    seen.changed.notify_all();
  });
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  std::unique_lock lock(seen.lock);
  ASSERT_TRUE(seen.changed.wait_for(lock, kGenerous, [&] { return seen.steps.size() >= 2; }));
  EXPECT_EQ(seen.steps, (std::vector<std::string>{"0 A", "1 A"}));
}

}  // namespace
}  // namespace Korvo::Ostrand::testing
