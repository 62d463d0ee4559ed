// The simulated modem through the API: scripted completion orders and time-outs, completions
// racing the caller, re-entrant handlers, reboot, the vendor-specific responder, the trace
// stream, the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "testing/stand_in_root.h"
#include "platform/mbn/backend/journal.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "platform/mbn/mbim/message.h"
#include "platform/mbn/mbim/uuid.h"
#include "platform/mbn/tests/recording_sink.h"

namespace mbn {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;

// Drives a simulated modem through the public manager interfaces and checks what its callbacks
// report. A ModemTest builds a JSON scenario, starts a modem from it under a temporary root,
// advises a recording sink and compares the events it collects with what the scenario prescribes.
// Request ids tie a call to its completion, and the journal file shows which operations the modem
// took. Start has to run before the helpers that use the managers, and a sink has to be unadvised
// before it is destroyed. The tests outside the fixture cover a modem built from a root folder and
// the errors of the scenario parser.
const std::u16string kInterface = u"{11111111-2222-3333-4444-555555555555}";
const std::u16string kFirmware = u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
const std::u16string kTrace = u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}";

// One modem with the maker's firmware and trace services; `extra` is spliced into the interface.
std::string Scenario(const std::string& extra = "", const std::string& firmwareSet = "") {
  // The extra text lands right after the services array, inside the interface object, so it has to
  // start with a comma, as in: , "arrive_ms": 20. The firmwareSet text replaces the whole content
  // of the firmware service's set object: with "4": {} command 4 is listed there and the default
  // entry for command 1 is gone.
  return R"({"interfaces": [{
    "id": "{11111111-2222-3333-4444-555555555555}",
    "caps": {"device_id": "356938035643809", "manufacturer": "Maker", "model": "M1", "firmware_info": "1.0"},
    "ready_state": 1, "subscriber_id": "262011234567890",
    "connection": {"state": 3},
    "sms": {"messages": [{"index": 1, "pdu": "0791"}, {"index": 2, "status": 1, "pdu": "0792"}]},
    "reboot": {"remove_ms": 0, "arrive_ms": 50},
    "trace": {"block_bytes": 16, "interval_ms": 1, "total": 5},
    "services": [
      {"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}",
       "set": {)" + (firmwareSet.empty() ? std::string(R"("1": {})") : firmwareSet) + R"(},
       "query": {"0": {"response": "0102"}}},
      {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}",
       "set": {"1": {}, "2": {"status": "E_NOT_SUPPORTED"}}}
    ])" + extra + R"(}]})";
}

// Members are destroyed in reverse order of declaration, so sink_ goes before the managers and the
// modem that call it. TearDown therefore takes the sink off first, while all of them still exist.
class ModemTest : public ::testing::Test {
 protected:
  // A fatal assertion in here leaves Start, not the test that called it. With deviceServices
  // false, services_ stays null; Advise then skips the device service events, and Service and
  // OpenService must not be used.
  void Start(const std::string& json, bool deviceServices = true) {
    modem_ = SimulatedModem::Create(scenario::ParseScenario(json), root_.path() / "journal.log", deviceServices);
    ASSERT_EQ(CreateInterfaceManager(modem_, &interfaces_), S_OK);
    ASSERT_EQ(CreateConnectionManager(modem_, &connections_), S_OK);
    if (deviceServices) {
      ASSERT_EQ(CreateDeviceServicesManager(modem_, &services_), S_OK);
    }
    cookies_ = Advise(sink_);
  }
  // The sink's cookies; a sink must be unadvised before it goes.
  std::vector<DWORD> Advise(RecordingSink& sink) {
    // This local list hides the member of the same name, so the cookies of a second sink go back
    // to its caller and do not disturb the ones TearDown hands back.
    std::vector<DWORD> cookies_;
    DWORD cookie = 0;
    // The sink implements ten event interfaces, and the cast picks the one to subscribe.
    // Registration, radio, signal and connection manager events are not advised here, so a test
    // that waits for one of those needs a further Advise call.
    EXPECT_EQ(interfaces_->Advise(static_cast<IMbnInterfaceManagerEvents*>(&sink), &cookie), S_OK);
    cookies_.push_back(cookie);
    EXPECT_EQ(interfaces_->Advise(static_cast<IMbnInterfaceEvents*>(&sink), &cookie), S_OK);
    cookies_.push_back(cookie);
    EXPECT_EQ(interfaces_->Advise(static_cast<IMbnSmsEvents*>(&sink), &cookie), S_OK);
    cookies_.push_back(cookie);
    EXPECT_EQ(interfaces_->Advise(static_cast<IMbnVendorSpecificEvents*>(&sink), &cookie), S_OK);
    cookies_.push_back(cookie);
    EXPECT_EQ(connections_->Advise(static_cast<IMbnConnectionEvents*>(&sink), &cookie), S_OK);
    cookies_.push_back(cookie);
    if (services_) {
      EXPECT_EQ(services_->Advise(static_cast<IMbnDeviceServicesEvents*>(&sink), &cookie), S_OK);
      cookies_.push_back(cookie);
    }
    return cookies_;
  }
  void TearDown() override {
    // Cookies issued by connections_ and services_ are handed back through interfaces_ too, so the
    // managers of one modem have to share their cookie numbers. If Start stopped before Advise,
    // the list is empty and a null manager is not touched.
    for (DWORD cookie : cookies_) interfaces_->Unadvise(cookie);
    modem_.reset();
  }
  // Looks the context up afresh on each call, so after a reboot it yields a service of the new
  // arrival. The result is null when the context could not be had.
  std::shared_ptr<IMbnDeviceService> Service(const std::u16string& id) {
    std::shared_ptr<IMbnDeviceServicesContext> context;
    EXPECT_EQ(services_->GetDeviceServicesContext(kInterface, &context), S_OK);
    std::shared_ptr<IMbnDeviceService> service;
    if (context) {
      EXPECT_EQ(context->GetDeviceService(id, &service), S_OK);
    }
    return service;
  }
  std::shared_ptr<IMbnDeviceService> OpenService(const std::u16string& id) {
    auto service = Service(id);
    ULONG request = 0;
    // Counted before the call, so that the completion of an earlier open does not satisfy the
    // wait: with one already recorded, the wait is for the second. Counted after the call, a quick
    // completion could be included already and the wait would run out.
    const auto before = sink_.Count("OnOpenCommandSessionComplete");
    EXPECT_EQ(service->OpenCommandSession(&request), S_OK);
    EXPECT_TRUE(sink_.WaitFor("OnOpenCommandSessionComplete", before + 1));
    return service;
  }
  std::shared_ptr<IMbnInterface> Interface() {
    std::shared_ptr<IMbnInterface> i;
    EXPECT_EQ(interfaces_->GetInterface(kInterface, &i), S_OK);
    return i;
  }
  // Reads the log from disk on each call, which lets a test poll it until a new entry shows up.
  std::vector<backend::JournalEntry> Journal() { return backend::ReadJournal(root_.path() / "journal.log"); }

  // Declared first and so destroyed last of the members: the folder with the journal is still
  // there while the others are torn down.
  korvo::testing::ScopedTempRoot root_;
  std::shared_ptr<SimulatedModem> modem_;
  std::shared_ptr<IMbnInterfaceManager> interfaces_;
  std::shared_ptr<IMbnConnectionManager> connections_;
  std::shared_ptr<IMbnDeviceServicesManager> services_;
  RecordingSink sink_;
  std::vector<DWORD> cookies_;
};

// Command 1 is sent first with a delay of 400 ms, command 3 second with none. The completions
// therefore come back in the opposite order: done[0] belongs to command 3, done[1] to command 1.
TEST_F(ModemTest, CompletionsFollowTheScriptedDelaysOnAnotherThreadWithoutBlockingTheCaller) {
  Start(Scenario("", R"("1": {"delay_ms": 400, "response": "AA"}, "3": {"delay_ms": 0, "status": "E_MBN_FAILURE"})"));
  auto service = OpenService(kFirmware);
  ULONG slow = 0, fast = 0;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(service->SetCommand(1, nullptr, &slow), S_OK);
  ASSERT_EQ(service->SetCommand(3, nullptr, &fast), S_OK);
  // Both calls together get 300 ms, less than the 400 ms delay of the first, so a call that
  // blocked until its completion would overstep the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms) << "a call must not wait for its completion";
  ASSERT_TRUE(sink_.WaitFor("OnSetCommandComplete", 2));
  std::vector<testing::Recorded> done;
  for (const auto& e : sink_.Events()) {
    if (e.name == "OnSetCommandComplete") done.push_back(e);
  }
  EXPECT_EQ(done[0].requestID, fast);
  EXPECT_EQ(done[0].status, E_MBN_FAILURE);
  EXPECT_EQ(done[1].requestID, slow);
  EXPECT_EQ(done[1].data, Bytes{0xAA});
  EXPECT_NE(done[0].thread, std::this_thread::get_id());
  EXPECT_NE(slow, fast);
}

// An entry with "times": 1 applies to the first call of that operation; the next call gets the
// normal behaviour. That is how one scenario covers both the refusal and the retry.
TEST_F(ModemTest, ImmediateErrorsPendingNeverArrivingAndLateCompletionsAreScriptable) {
  Start(Scenario(R"(, "ops": {"GetReadyState": {"result": "E_PENDING", "times": 1, "delay_ms": 5},
                               "ScanNetwork": {"result": "E_MBN_RADIO_POWER_OFF", "times": 1},
                               "Connect": {"completes": false},
                               "Disconnect": {"result": "E_PENDING", "delay_ms": 300}})"));
  auto mbnInterface = Interface();
  MBN_READY_STATE ready = MBN_READY_STATE_OFF;
  // E_PENDING says that the value is not there yet. The event, scripted 5 ms later, tells the
  // caller to ask again, and the second call then returns state 1 from the scenario.
  EXPECT_EQ(mbnInterface->GetReadyState(&ready), E_PENDING);
  ASSERT_TRUE(sink_.WaitFor("OnReadyStateChange"));
  EXPECT_EQ(mbnInterface->GetReadyState(&ready), S_OK);
  EXPECT_EQ(ready, MBN_READY_STATE_INITIALIZED);

  ULONG request = 0;
  EXPECT_EQ(mbnInterface->ScanNetwork(&request), E_MBN_RADIO_POWER_OFF);
  EXPECT_EQ(mbnInterface->ScanNetwork(&request), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnScanNetworkComplete"));
  EXPECT_EQ(sink_.Count("OnScanNetworkComplete"), 1u) << "the refused call starts nothing";

  std::shared_ptr<IMbnConnection> connection;
  ASSERT_EQ(mbnInterface->GetConnection(&connection), S_OK);
  EXPECT_EQ(connection->Connect(MBN_CONNECTION_MODE_PROFILE, u"internet", &request), S_OK);
  // The caller's time-out passes before the late completion arrives; it still arrives.
  EXPECT_EQ(connection->Disconnect(&request), E_PENDING);
  // The limit of 50 ms lies well below the scripted 300 ms, so this wait has to fail. The next one
  // uses the sink's default limit of 20 s and catches the same completion.
  EXPECT_FALSE(sink_.WaitFor("OnDisconnectComplete", 1, 50ms));
  ASSERT_TRUE(sink_.WaitFor("OnDisconnectComplete"));
  // Connect was issued before Disconnect, so by the time the delayed disconnect completion is in,
  // an ordinary connect completion would have had ample time to be recorded.
  EXPECT_EQ(sink_.Count("OnConnectComplete"), 0u) << "a connect scripted never to complete";
}

TEST_F(ModemTest, ACompletionCanArriveBeforeTheCallerHasStoredItsRequestId) {
  Start(Scenario("", R"("5": {"before_return": true})"));
  auto service = OpenService(kFirmware);
  ULONG request = 0;
  ASSERT_EQ(service->SetCommand(5, nullptr, &request), S_OK);
  // Checked right after the call returned: the completion for this id was already delivered.
  const auto events = sink_.Events();
  // The last event is read directly because a WaitFor would also pass for a completion that came
  // after the return. The list cannot be confused by the earlier open, whose completion has
  // another name.
  ASSERT_EQ(events.back().name, "OnSetCommandComplete");
  EXPECT_EQ(events.back().requestID, request);
}

// The arrival handler blocks until a different callback has run, so delivery has to go on in a
// second thread meanwhile. With a single delivery thread the handler would sit out its 20 s and
// sessionOpened would still be false.
TEST_F(ModemTest, AnArrivalHandlerMayCallBackAndWaitForItsOwnRequest) {
  Start(Scenario(R"(, "arrive_ms": 20, "remove_ms": 600)"));
  RecordingSink handler;
  std::mutex mutex;
  std::condition_variable opened;
  bool sessionOpened = false;
  HRESULT reopened = E_FAIL;
  handler.onEvent = [&](const testing::Recorded& e) {
    if (e.name == "OnOpenCommandSessionComplete") {
      std::lock_guard lock(mutex);
      sessionOpened = true;
      opened.notify_all();
    } else if (e.name == "OnInterfaceArrival") {
      // What a library does on arrival: bind again and reopen its session, waiting for it.
      ULONG request = 0;
      reopened = Service(kFirmware)->OpenCommandSession(&request);
      std::unique_lock lock(mutex);
      // The wait releases the mutex, which lets the completion branch set the flag. A completion
      // that came before the lock was taken is not lost, since the predicate is tested first. The
      // limit turns a stalled stream into a failed test where it would otherwise hang.
      opened.wait_for(lock, 20s, [&] { return sessionOpened; });
    } else if (e.name == "OnInterfaceRemoval") {
      std::shared_ptr<IMbnInterface> gone;
      // The lookup has to fail already while the removal is being announced, not just after the
      // handlers have returned.
      EXPECT_EQ(interfaces_->GetInterface(kInterface, &gone), E_MBN_NOT_FOUND);
    }
  };
  const auto handlerCookies = Advise(handler);
  const bool removed = handler.WaitFor("OnInterfaceRemoval");
  // The sink comes off before the first fatal assertion, because an early return would destroy the
  // handler and the locals it captures while still advised. Unadvise also waits for a callback
  // running on another thread, so reopened and sessionOpened can be read afterwards.
  for (DWORD cookie : handlerCookies) interfaces_->Unadvise(cookie);
  ASSERT_TRUE(removed);
  EXPECT_EQ(reopened, S_OK);
  EXPECT_TRUE(sessionOpened) << "the completion reached the handler that waited for it";
  const auto events = handler.Events();
  // The sink records an event after its onEvent has returned, so the completion stands in the list
  // before the arrival that waited for it. Positions say nothing about delivery here, which is why
  // the threads are compared.
  const auto arrival = std::find_if(events.begin(), events.end(), [](auto& e) { return e.name == "OnInterfaceArrival"; });
  const auto open = std::find_if(events.begin(), events.end(), [](auto& e) { return e.name == "OnOpenCommandSessionComplete"; });
  ASSERT_TRUE(arrival != events.end() && open != events.end());
  EXPECT_NE(arrival->thread, open->thread) << "the stream moved on while the handler waited";
}

// After an arrival the platform reports the new interface's ready state, on its own thread,
// once every arrival handler has returned (even one that waited for a request of its own), and
// without a lock of its own: the handler may read the state back.
TEST_F(ModemTest, AnArrivedInterfaceReportsItsReadyStateAfterEveryArrivalHandlerReturned) {
  // This repeats the ready_state key that Scenario already sets to 1. The test counts on the later
  // value winning: state 6 is the MBN_READY_STATE_DEVICE_LOCKED expected below.
  Start(Scenario(R"(, "arrive_ms": 200, "ready_state": 6)"));
  RecordingSink handler;
  std::mutex mutex;
  std::condition_variable opened;
  bool sessionOpened = false;
  // Atomic because the callbacks that write these values run on other threads than the test and
  // possibly than each other. The starting values are ones the test does not accept, so a handler
  // that did not run shows up as a failure.
  std::atomic<bool> arrivalHandled{false};
  std::atomic<bool> readyAfterArrival{false};
  std::atomic<HRESULT> readBack{E_FAIL};
  std::atomic<MBN_READY_STATE> readyState{MBN_READY_STATE_OFF};
  handler.onEvent = [&](const testing::Recorded& e) {
    if (e.name == "OnOpenCommandSessionComplete") {
      std::lock_guard lock(mutex);
      sessionOpened = true;
      opened.notify_all();
    } else if (e.name == "OnInterfaceArrival") {
      ULONG request = 0;
      EXPECT_EQ(Service(kFirmware)->OpenCommandSession(&request), S_OK);
      std::unique_lock lock(mutex);
      opened.wait_for(lock, 20s, [&] { return sessionOpened; });
      arrivalHandled = true;
    } else if (e.name == "OnReadyStateChange") {
      // Takes the flag at the moment the report comes in. A report delivered while the arrival
      // handler still waits for its session would store false and keep it.
      readyAfterArrival = arrivalHandled.load();
      MBN_READY_STATE state = MBN_READY_STATE_OFF;
      readBack = Interface()->GetReadyState(&state);
      readyState = state;
    }
  };
  const auto handlerCookies = Advise(handler);
  // The event is recorded after its onEvent has ended, so a successful wait means that readBack
  // and readyState have been written.
  const bool reported = handler.WaitFor("OnReadyStateChange");
  for (DWORD cookie : handlerCookies) interfaces_->Unadvise(cookie);
  ASSERT_TRUE(reported);
  EXPECT_TRUE(readyAfterArrival) << "the ready state came while an arrival handler was still running";
  EXPECT_EQ(readBack.load(), S_OK);
  EXPECT_EQ(readyState.load(), MBN_READY_STATE_DEVICE_LOCKED);

  // sink_ is a separate sink and may get the report later than the handler did, hence a wait of
  // its own.
  ASSERT_TRUE(sink_.WaitFor("OnReadyStateChange"));
  const auto events = sink_.Events();
  const auto arrival = std::find_if(events.begin(), events.end(), [](auto& e) { return e.name == "OnInterfaceArrival"; });
  const auto ready = std::find_if(events.begin(), events.end(), [](auto& e) { return e.name == "OnReadyStateChange"; });
  ASSERT_TRUE(arrival != events.end());
  // Positions can be compared here, unlike in a sink whose onEvent blocks: sink_ has no onEvent,
  // so it records an event as soon as it is delivered.
  EXPECT_LT(arrival - events.begin(), ready - events.begin());
  EXPECT_EQ(ready->interfaceId, kInterface);
  EXPECT_NE(ready->thread, std::this_thread::get_id());
  EXPECT_EQ(sink_.Count("OnReadyStateChange"), 1u) << "one report per arrival";
}

// An interface that goes before its ready state was reported reports none; a later arrival's
// report shows that the stream has passed the point where it would have come.
TEST_F(ModemTest, AnInterfaceGoneBeforeItsReadyStateReportReportsNone) {
  // Interface A arrives and leaves at the same 200 ms, which leaves no regular gap for its ready
  // state report; B follows at 250 ms. The ids differ in their first letter, and the test tells
  // the two apart by it.
  Start(R"({"interfaces": [
    {"id": "{AAAAAAAA-0000-0000-0000-000000000001}", "arrive_ms": 200, "remove_ms": 200},
    {"id": "{BBBBBBBB-0000-0000-0000-000000000002}", "arrive_ms": 250}]})");
  // B arrives after A is gone, so by then any report of A's has come; B's report is the last.
  ASSERT_TRUE(sink_.WaitFor("OnInterfaceArrival", 2));
  std::size_t reportsOfA = 0;
  for (const auto& e : sink_.Events()) {
    // rfind with position 0 matches at the start of the string and nowhere else, so it works as a
    // test for the prefix {A.
    reportsOfA += e.name == "OnReadyStateChange" && e.interfaceId.rfind(u"{A", 0) == 0 ? 1 : 0;
  }
  // The wait is for B's report. If A got one in before its removal, the total has to reach 2; if
  // it did not, 1 is enough.
  ASSERT_TRUE(sink_.WaitFor("OnReadyStateChange", reportsOfA + 1));
  std::vector<std::string> seen;
  for (const auto& e : sink_.Events()) {
    if (e.name == "OnInterfaceArrival" || e.name == "OnInterfaceRemoval" || e.name == "OnReadyStateChange") {
      // Shortens an event to its name and the first two characters of the id, for example
      // "OnInterfaceArrival {A".
      seen.push_back(e.name + " " + std::string(e.interfaceId.begin(), e.interfaceId.begin() + 2));
    }
  }
  // A's report may still come before its removal when both fall due together on a loaded
  // machine; what must never happen is a report for A after A is gone.
  const auto at = [&seen](const std::string& what) { return std::find(seen.begin(), seen.end(), what); };
  // Checked first because the comparison below needs a real position: against the end of the list,
  // a report of A would pass wherever it stood.
  ASSERT_NE(at("OnInterfaceRemoval {A"), seen.end());
  EXPECT_TRUE(at("OnReadyStateChange {A") == seen.end() || at("OnReadyStateChange {A") < at("OnInterfaceRemoval {A"))
      << "a ready state reported for an interface already removed";
  std::vector<std::string> withoutReportA;
  // Drops the report that may or may not be there, so the remaining order can be compared exactly.
  std::copy_if(seen.begin(), seen.end(), std::back_inserter(withoutReportA),
               [](const std::string& e) { return e != "OnReadyStateChange {A"; });
  const std::vector<std::string> expected = {"OnInterfaceArrival {A", "OnInterfaceRemoval {A", "OnInterfaceArrival {B",
                                             "OnReadyStateChange {B"};
  EXPECT_EQ(withoutReportA, expected);
}

TEST_F(ModemTest, UnadviseWaitsForACallbackRunningElsewhereAndWorksFromInsideOne) {
  Start(Scenario("", R"("4": {})"));
  auto service = OpenService(kFirmware);
  RecordingSink slow;
  std::atomic<bool> inside{false}, finished{false};
  DWORD cookie = 0;
  slow.onEvent = [&](const testing::Recorded& e) {
    // The exchange raises the flag that the test thread spins on and lets the first completion
    // alone take the slow path.
    if (e.name == "OnSetCommandComplete" && !inside.exchange(true)) {
      std::this_thread::sleep_for(200ms);  // keeps the callback running while Unadvise is called
      finished = true;
    }
  };
  ASSERT_EQ(services_->Advise(static_cast<IMbnDeviceServicesEvents*>(&slow), &cookie), S_OK);
  ULONG request = 0;
  ASSERT_EQ(service->SetCommand(4, nullptr, &request), S_OK);
  while (!inside) std::this_thread::yield();
  // Called while the callback sleeps, so it has to block until finished is set. If it returned
  // early, the caller could destroy the sink and the flags under a running callback.
  EXPECT_EQ(services_->Unadvise(cookie), S_OK);
  EXPECT_TRUE(finished) << "Unadvise returned while the sink was still in use";
  EXPECT_EQ(services_->Unadvise(cookie), CONNECT_E_NOCONNECTION);

  // A sink that unadvises itself from its own callback.
  RecordingSink once;
  DWORD own = 0;
  // Runs on the thread that delivers the event, so an Unadvise that waited for this very callback
  // would wait for itself. Advise has filled in the cookie before the command is sent, so the
  // callback finds it set.
  once.onEvent = [&](const testing::Recorded&) { EXPECT_EQ(services_->Unadvise(own), S_OK); };
  ASSERT_EQ(services_->Advise(static_cast<IMbnDeviceServicesEvents*>(&once), &own), S_OK);
  ASSERT_EQ(service->SetCommand(4, nullptr, &request), S_OK);
  ASSERT_TRUE(once.WaitFor("OnSetCommandComplete"));
  const auto seen = sink_.Count("OnSetCommandComplete");
  ASSERT_EQ(service->SetCommand(4, nullptr, &request), S_OK);
  // sink_ is still advised, so its growing count shows that completions go on being delivered
  // while the other sink stays at one.
  ASSERT_TRUE(sink_.WaitFor("OnSetCommandComplete", seen + 1));
  EXPECT_EQ(once.Count("OnSetCommandComplete"), 1u);
}

TEST_F(ModemTest, RebootRemovesAndReaddsTheInterfaceAndIsJournalled) {
  Start(Scenario());
  auto before = Interface();
  auto service = OpenService(kFirmware);
  ULONG request = 0;
  ASSERT_EQ(service->SetCommand(1, nullptr, &request), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnInterfaceArrival"));
  const auto names = sink_.Names();
  // Yields the position of the first event of that name, or the size of the list if there is none.
  // A missing completion or removal thus compares as last and fails the checks below.
  const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("OnSetCommandComplete"), at("OnInterfaceRemoval"));
  EXPECT_LT(at("OnInterfaceRemoval"), at("OnInterfaceArrival"));

  MBN_READY_STATE ready;
  EXPECT_EQ(before->GetReadyState(&ready), E_MBN_DEVICE_GONE) << "objects of the old arrival are gone";
  std::u16string id;
  // The id stays readable on an object whose interface has gone, although its state does not. The
  // recording sink needs this to note which interface an OnInterfaceRemoval is about.
  EXPECT_EQ(before->get_InterfaceID(&id), S_OK);
  auto after = Interface();
  EXPECT_NE(after, before);
  EXPECT_EQ(after->GetReadyState(&ready), S_OK);
  BOOL open = 1;
  EXPECT_EQ(Service(kFirmware)->get_IsCommandSessionOpen(&open), S_OK);
  EXPECT_EQ(open, 0) << "sessions do not survive a reboot";

  std::vector<std::string> operations;
  // Turns an entry into "operation service cid", with a dash where there is no cid. The list is
  // compared as a whole, so the state queries made above must leave no entry, and a newly
  // journalled operation would have to be added to the expected list.
  for (const auto& e : Journal()) operations.push_back(e.operation + " " + e.service + " " +
                                                       (e.cid ? std::to_string(*e.cid) : "-"));
  const std::vector<std::string> expected = {
      "OpenCommandSession {0ED374CB-F835-4474-BC11-3B3FD76F5641} -",
      "SetCommand {0ED374CB-F835-4474-BC11-3B3FD76F5641} 1", "InterfaceRemoval - -", "InterfaceArrival - -"};
  EXPECT_EQ(operations, expected);
}

TEST_F(ModemTest, ARebootIntoDownloadModeOffersThePortUntilTheResetBringsTheFlashedFirmware) {
  std::string json = Scenario();
  const std::string reboot = R"("reboot": {"remove_ms": 0, "arrive_ms": 50})";
  // The search text has to match the reboot line in Scenario character for character. If that line
  // changes, find returns npos and replace throws std::out_of_range.
  json.replace(json.find(reboot), reboot.size(), R"("reboot": {"remove_ms": 0, "arrive_ms": 50, "download_mode": true})");
  Start(json);
  ASSERT_FALSE(std::filesystem::exists(DownloadPortFile()));
  EXPECT_FALSE(modem_->ResetFromDownloadMode(u"M1.2345.67_89")) << "not in download mode";

  auto service = OpenService(kFirmware);
  ULONG request = 0;
  const auto completed = sink_.Count("OnSetCommandComplete");
  ASSERT_EQ(service->SetCommand(1, nullptr, &request), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnSetCommandComplete", completed + 1));
  // The modem enters its boot loader once the command's completion has been delivered.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (Journal().size() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // The loop above ends at three entries: OpenCommandSession, SetCommand and DownloadModeEnter.
  // The port file is checked straight after, so it has to exist by the time the third entry is
  // written.
  EXPECT_TRUE(std::filesystem::exists(DownloadPortFile()));
  MBN_READY_STATE ready;
  EXPECT_EQ(Interface()->GetReadyState(&ready), S_OK) << "still reachable for a second reboot";

  // The version passed in plays the part of the flashed firmware. The reset withdraws the port
  // file, then the interface goes and comes back reporting this version.
  ASSERT_TRUE(modem_->ResetFromDownloadMode(u"M1.2345.67_89"));
  EXPECT_FALSE(std::filesystem::exists(DownloadPortFile()));
  ASSERT_TRUE(sink_.WaitFor("OnInterfaceArrival"));
  MBN_INTERFACE_CAPS caps;
  ASSERT_EQ(Interface()->GetInterfaceCapability(&caps), S_OK);
  EXPECT_EQ(caps.firmwareInfo, u"M1.2345.67_89");

  std::vector<std::string> operations;
  for (const auto& e : Journal()) operations.push_back(e.operation);
  const std::vector<std::string> expected = {"OpenCommandSession", "SetCommand",       "DownloadModeEnter",
                                             "DownloadModeLeave",  "InterfaceRemoval", "InterfaceArrival"};
  EXPECT_EQ(operations, expected);
  // Index 3 is the DownloadModeLeave entry. Its payload is the version string as 13 single bytes,
  // written in hex.
  EXPECT_EQ(Journal()[3].payloadHex, backend::HexOf(Bytes{'M', '1', '.', '2', '3', '4', '5', '.', '6', '7', '_', '8', '9'}));

  // A modem made later from the root reports the flashed firmware, not its scenario's.
  std::filesystem::create_directories(ModemFolder());
  // The stream is a temporary, closed at the end of this statement, so the scenario is complete on
  // disk before FromRoot reads it. It says firmware 1.0, so the flashed version expected below has
  // to come from elsewhere in the root.
  std::ofstream(ModemFolder() / "scenario.json") << Scenario();
  auto later = SimulatedModem::FromRoot();
  std::shared_ptr<IMbnInterfaceManager> laterInterfaces;
  ASSERT_EQ(CreateInterfaceManager(later, &laterInterfaces), S_OK);
  std::shared_ptr<IMbnInterface> laterInterface;
  ASSERT_EQ(laterInterfaces->GetInterface(kInterface, &laterInterface), S_OK);
  ASSERT_EQ(laterInterface->GetInterfaceCapability(&caps), S_OK);
  EXPECT_EQ(caps.firmwareInfo, u"M1.2345.67_89");
}

TEST_F(ModemTest, VendorSpecificCommandsAreAnsweredByTheMbimResponder) {
  // Started without device services, so services_ is null and the firmware service is reached
  // through raw MBIM messages alone.
  Start(Scenario(), false);
  std::shared_ptr<IMbnVendorSpecificOperation> vendor;
  ASSERT_EQ(Interface()->GetVendorSpecificOperation(&vendor), S_OK);
  mbim::Command query;
  query.transactionId = 2;
  query.service = *mbim::ParseUuid(kFirmware);
  query.cid = 0;
  ULONG request = 0;
  ASSERT_EQ(vendor->SetVendorSpecific(mbim::Encode(query), &request), S_OK);
  Bytes truncated = mbim::Encode(query);
  // Twenty bytes keep the message and fragment headers but cut the command off before its service
  // id. The call still returns S_OK; the refusal comes as an MBIM function error in the reply.
  truncated.resize(20);
  ULONG malformed = 0;
  ASSERT_EQ(vendor->SetVendorSpecific(truncated, &malformed), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnSetVendorSpecificComplete", 2));

  const auto events = sink_.Events();
  // Two replies are recorded, so each is picked by its request id and not by its position.
  const auto reply = std::find_if(events.begin(), events.end(), [&](auto& e) { return e.requestID == request; });
  const auto done = mbim::DecodeCommandDone(reply->data);
  // The error text is fetched only when the assertion fails. On success the variant holds a
  // CommandDone, and asking it for the string would throw.
  ASSERT_TRUE(mbim::Ok(done)) << std::get<std::string>(done);
  EXPECT_EQ(std::get<mbim::CommandDone>(done).status, 0u);
  EXPECT_EQ(std::get<mbim::CommandDone>(done).information, (Bytes{0x01, 0x02}));
  const auto refused = std::find_if(events.begin(), events.end(), [&](auto& e) { return e.requestID == malformed; });
  EXPECT_TRUE(mbim::Ok(mbim::DecodeFunctionError(refused->data)));

  // The raw firmware reboot takes the interface away and back.
  mbim::Command reboot = query;
  // The copy keeps the firmware service id, so cid 1 as a set is the same reboot command that the
  // other tests send through SetCommand.
  reboot.cid = 1;
  reboot.commandType = mbim::kSet;
  ASSERT_EQ(vendor->SetVendorSpecific(mbim::Encode(reboot), &request), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnInterfaceArrival"));
  EXPECT_EQ(sink_.Count("OnInterfaceRemoval"), 1u);
}

TEST_F(ModemTest, TraceBlocksFlowOnTheDataSessionInOrder) {
  Start(Scenario());
  auto trace = OpenService(kTrace);
  ULONG request = 0;
  // The data session is opened and confirmed before the trace is started, so the first block
  // already has a session to arrive on.
  ASSERT_EQ(trace->OpenDataSession(&request), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnOpenDataSessionComplete"));
  const Bytes start = {0x03, 0x00, 0x00, 0x00};
  ASSERT_EQ(trace->SetCommand(1, &start, &request), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnReadData", 5));
  std::vector<int> sequence;
  for (const auto& e : sink_.Events()) {
    if (e.name == "OnReadData") {
      EXPECT_EQ(e.data.size(), 16u);
      // A block starts with its number as two bytes, low byte first: 04 00 gives 4, and 00 01
      // would give 256.
      sequence.push_back(e.data[0] | e.data[1] << 8);
    }
  }
  EXPECT_EQ(sequence, (std::vector<int>{0, 1, 2, 3, 4}));

  ASSERT_EQ(trace->SetCommand(2, &start, &request), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnSetCommandComplete", 2));
  // The scenario ends the trace after 5 blocks and all of them were awaited above, so no
  // OnReadData is due after this completion and it stands last in the list.
  EXPECT_EQ(sink_.Events().back().status, E_MBN_NOT_SUPPORTED_HR);
}

TEST_F(ModemTest, ConnectionsAndSmsCompleteWithTheirChanges) {
  Start(Scenario());
  auto mbnInterface = Interface();
  std::shared_ptr<IMbnConnection> connection;
  ASSERT_EQ(connections_->GetConnection(kInterface, &connection), S_OK);
  ULONG request = 0;
  ASSERT_EQ(connection->Connect(MBN_CONNECTION_MODE_PROFILE, u"internet", &request), S_OK);
  // The state change is awaited rather than the connect completion, because the state and the
  // profile are what is read next.
  ASSERT_TRUE(sink_.WaitFor("OnConnectStateChange"));
  MBN_ACTIVATION_STATE state = MBN_ACTIVATION_STATE_NONE;
  std::u16string profile;
  EXPECT_EQ(connection->GetConnectionState(&state, &profile), S_OK);
  EXPECT_EQ(state, MBN_ACTIVATION_STATE_ACTIVATED);
  EXPECT_EQ(profile, u"internet");

  std::shared_ptr<IMbnSms> sms;
  ASSERT_EQ(mbnInterface->GetSms(&sms), S_OK);
  const MBN_SMS_FILTER second{MBN_SMS_FLAG_INDEX, 2};
  ASSERT_EQ(sms->SmsRead(&second, MBN_SMS_FORMAT_PDU, &request), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnSmsReadComplete"));
  // The sink stores the indexes of the messages it is given as bytes, so {2} means that just the
  // message with index 2 came back.
  EXPECT_EQ(sink_.Events().back().data, Bytes{2});
  const MBN_SMS_FILTER all{MBN_SMS_FLAG_ALL, 0};
  ASSERT_EQ(sms->SmsDelete(&second, &request), S_OK);
  ASSERT_TRUE(sink_.WaitFor("OnSmsDeleteComplete"));
  ASSERT_EQ(sms->SmsRead(&all, MBN_SMS_FORMAT_PDU, &request), S_OK);
  // Waits for the second read. Waiting for one would return at once on the earlier completion, and
  // the last event could still be that of the delete.
  ASSERT_TRUE(sink_.WaitFor("OnSmsReadComplete", 2));
  EXPECT_EQ(sink_.Events().back().data, Bytes{1});

  std::shared_ptr<IMbnSubscriberInformation> subscriber;
  ASSERT_EQ(mbnInterface->GetSubscriberInformation(&subscriber), S_OK);
  std::u16string imsi;
  EXPECT_EQ(subscriber->get_SubscriberID(&imsi), S_OK);
  EXPECT_EQ(imsi, u"262011234567890");
}

TEST(ModemRoot, TheDeviceServicesManagerExistsOnlyAbove61) {
  korvo::testing::ScopedTempRoot root;
  EXPECT_TRUE(DeviceServicesSupportedByOs());
  std::filesystem::create_directories(root.path() / "os");
  std::ofstream(root.path() / "os" / "version") << "6.1.7601";
  // The answer changes within one process once the version file is there, so it must not be
  // cached. With no such file, the system counts as supporting device services.
  EXPECT_FALSE(DeviceServicesSupportedByOs());
  auto modem = SimulatedModem::FromRoot();
  std::shared_ptr<IMbnDeviceServicesManager> manager;
  EXPECT_EQ(CreateDeviceServicesManager(modem, &manager), REGDB_E_CLASSNOTREG);
  std::shared_ptr<IMbnInterfaceManager> interfaces;
  ASSERT_EQ(CreateInterfaceManager(modem, &interfaces), S_OK);
  std::vector<std::shared_ptr<IMbnInterface>> all;
  // A root without a modem is not an error: the call succeeds with an empty list.
  EXPECT_EQ(interfaces->GetInterfaces(&all), S_OK);
  EXPECT_TRUE(all.empty()) << "no scenario file: no modem";
}

TEST(ModemScenario, ErrorsNameTheFieldAtFault) {
  // Pairs a faulty document with the path that its error message has to contain.
  struct Case {
    const char* json;
    const char* field;
  };
  // The number cases probe the limits: 1e999 does not fit a double, so the document as a whole is
  // refused, while 3000000000 is above 2147483647, the signed 32-bit maximum. 18446744073709551615
  // is the largest unsigned 64-bit value and would turn into -1 in a signed cast; 99999999999 does
  // not fit the 32 bits of an HRESULT.
  const Case cases[] = {
      {R"({"interfaces": [{}]})", "interfaces[0]"},
      {R"({"interfaces": [{"id": "x", "ops": {"Connect": {"result": "E_BOGUS"}}}]})", "interfaces[0].ops.Connect.result"},
      {R"({"interfaces": [{"id": "x", "services": [{"id": "y", "set": {"1": {"response": "ABC"}}}]}]})",
       "interfaces[0].services[0].set.1.response"},
      {R"({"interfaces": [{"id": "x", "trace": {"delivery": "pigeon"}}]})", "interfaces[0].trace.delivery"},
      {"{not json", "(document)"},
      {R"({"interfaces": [{"id": "x", "arrive_ms": 1e999}]})", "(document)"},
      {R"({"interfaces": [{"id": "x", "arrive_ms": 3000000000}]})", "interfaces[0].arrive_ms"},
      {R"({"interfaces": [{"id": "x", "signal": {"strength": -1}}]})", "interfaces[0].signal.strength"},
      {R"({"interfaces": [{"id": "x", "signal": {"strength": 18446744073709551615}}]})",
       "interfaces[0].signal.strength"},
      {R"({"interfaces": [{"id": "x", "ops": {"Connect": {"result": 99999999999}}}]})",
       "interfaces[0].ops.Connect.result"},
  };
  for (const Case& c : cases) {
    try {
      scenario::ParseScenario(c.json);
      // Records a failure without leaving the loop, so one run shows every document that was
      // wrongly accepted.
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const std::runtime_error& e) {
      // The parser's own exceptions are not runtime_errors: only the documented one may leave.
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace mbn
