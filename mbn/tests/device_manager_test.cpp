// The device manager on the simulated modem (Windows 8): arrival, choice of the current device,
// removal and re-arrival, the description rules, and what the device asks of the extension.
#include <gtest/gtest.h>

#include "../src/CMBNDevice.h"
#include "../src/CompletionEvents.h"
#include "platform/sync/wait.h"
#include "MbnDevice/IDeviceExtensionsMgr.h"
#include "device_test_support.h"

namespace Korvo::Ostrand::testing {
namespace {

// Hears the platform's arrivals and removals after the library's sink has handled them (the
// platform calls sinks one after the other, in the order they were advised).
class ArrivalWatcher : public mbn::IMbnInterfaceManagerEvents {
 public:
  // Create the watcher after the device manager. If it were advised first, the platform would call
  // it before the library's sink, and WaitFor could return while the library has not yet handled
  // the arrival or removal.
  explicit ArrivalWatcher(std::shared_ptr<mbn::IMbnInterfaceManager> manager) : m_manager(std::move(manager)) {
    m_manager->Advise(static_cast<mbn::IMbnInterfaceManagerEvents*>(this), &m_cookie);
  }
  // The platform was given the bare this pointer, so the registration has to end before m_lock,
  // m_changed and m_seen are destroyed.
  ~ArrivalWatcher() override { m_manager->Unadvise(m_cookie); }
  HRESULT OnInterfaceArrival(const std::shared_ptr<mbn::IMbnInterface>& i) override { return Note(i, u"+"); }
  HRESULT OnInterfaceRemoval(const std::shared_ptr<mbn::IMbnInterface>& i) override { return Note(i, u"-"); }
  // Counts what was noted since construction, not since the last call, so an event that came
  // before the call is not missed. For the same reason a second arrival of one modem has to be
  // awaited with count 2: with count 1 the first "+" entry would satisfy it at once. Answers false
  // after kGenerous.
  bool WaitFor(const std::u16string& what, std::size_t count = 1) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, kGenerous, [&] { return std::count(m_seen.begin(), m_seen.end(), what) >= static_cast<long>(count); });
  }

 private:
  HRESULT Note(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface, const std::u16string& sign) {
    std::u16string id;
    // The id is fetched before m_lock is taken, so the lock covers the list alone and no platform
    // call is made under it.
    mbnInterface->get_InterfaceID(&id);
    std::lock_guard lock(m_lock);
    m_seen.push_back(sign + id);
    m_changed.notify_all();
    return S_OK;
  }
  std::shared_ptr<mbn::IMbnInterfaceManager> m_manager;
  DWORD m_cookie = 0;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::u16string> m_seen;
};

class DeviceManagerTest : public DeviceLibraryTest {};

// The observer's list over the whole run is 0 (modem A becomes current), 1 (modem B is described),
// 2 (modem A is gone) and 0 again (modem A is back). The removal of modem B adds nothing. Modem A
// returns 1.5 seconds after its reboot, modem B only after ten minutes.
TEST_F(DeviceManagerTest, ModemsArriveAreChosenGoAwayAndComeBackAsTheSameDevice) {
  // Generous gaps: each arrival is described by the platform's own ready-state report, so the
  // test must have looked at one modem before the next one shows up.
  InstallModem(MakerInterface(kModemA, "356938035643809",
                              R"(, "arrive_ms": 1000, "reboot": {"remove_ms": 0, "arrive_ms": 1500})") +
               "," +
               MakerInterface(kModemB, "356938035643810",
                              R"(, "arrive_ms": 3000, "reboot": {"remove_ms": 0, "arrive_ms": 600000})"));
  std::shared_ptr<mbn::IMbnInterfaceManager> interfaces;
  // The test's own interface manager, used to advise the watcher. The library makes its own from
  // the same installed modem.
  ASSERT_EQ(mbn::CreateInterfaceManager(&interfaces), S_OK);

  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  // Made after CreateInstance, so that the library's sink comes first in the order of calls.
  ArrivalWatcher watcher(interfaces);
  RecordingObserver observer;
  manager->RegisterObserver(&observer);
  EXPECT_EQ(manager->GetDevice(), nullptr) << "no modem yet";

  // Two waits are needed: the first shows that the arrival went through the library's sink, the
  // second that the device was described and announced, which follows from the ready-state report
  // and may come later.
  ASSERT_TRUE(watcher.WaitFor(u"+" + kModemA));
  ASSERT_TRUE(observer.WaitForCount(1));
  EXPECT_EQ(observer.Events(), (std::vector<int>{0}));
  IMBNDevice* device = manager->GetDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(std::u16string(device->GetDeviceID()), u"356938035643809");
  EXPECT_EQ(std::u16string(device->GetProviderName()), u"Telekom");
  EXPECT_EQ(std::u16string(device->GetIMSI()), u"262011234567890");
  EXPECT_TRUE(device->IsConnected());
  // A non-null GetDevice is paired with a ReleaseDevice throughout these tests. A hold that is
  // left over makes RefreshDevice answer null.
  manager->ReleaseDevice();

  ASSERT_TRUE(watcher.WaitFor(u"+" + kModemB));
  ASSERT_TRUE(observer.WaitForCount(2));
  EXPECT_EQ(observer.Events(), (std::vector<int>{0, 1})) << "a second modem is described, not taken";
  std::vector<const char16_t*> active;
  manager->GetActiveDevices(active);
  ASSERT_EQ(active.size(), 2u);

  // Modem B goes away (its reboot brings it back only long after the test): not current, so
  // nothing changes and nobody is told.
  ASSERT_TRUE(SUCCEEDED(IDeviceExtensionsMgr::GetInstance(100)->Reboot(kModemB)));
  ASSERT_TRUE(watcher.WaitFor(u"-" + kModemB));
  // The watcher hears of the removal after the library's sink, so the library has already dealt
  // with it when the unchanged list is compared.
  EXPECT_EQ(observer.Events(), (std::vector<int>{0, 1}));
  // Cleared before the vector is used again, so that the size checked below counts the entries of
  // this call alone.
  active.clear();
  manager->GetActiveDevices(active);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(std::u16string(active[0]), u"356938035643809");

  // The reboot takes modem A away and brings it back.
  IMBNDevice* current = manager->GetDevice();
  ASSERT_NE(current, nullptr);
  ASSERT_TRUE(current->Reboot());
  // The hold is given back, but the pointer is kept on purpose: the checks below read the emptied
  // object through it and later compare it with the device that comes back.
  manager->ReleaseDevice();
  ASSERT_TRUE(watcher.WaitFor(u"-" + kModemA));
  ASSERT_TRUE(observer.WaitForCount(3));
  EXPECT_EQ(observer.Events().back(), 2);
  EXPECT_EQ(manager->GetDevice(), nullptr) << "stale data is not handed out";
  // Without its modem the device object stays alive and its getters answer empty strings, not
  // null. Building a std::u16string from a null pointer would be undefined behaviour, so callers
  // of this kind depend on that.
  EXPECT_EQ(std::u16string(current->GetDeviceID()), u"");
  EXPECT_EQ(std::u16string(current->GetProviderName()), u"");
  EXPECT_EQ(std::u16string(current->GetIMSI()), u"");
  EXPECT_FALSE(current->IsSIMLocked());

  // The first arrival of modem A is still in the watcher's list, hence the count of 2.
  ASSERT_TRUE(watcher.WaitFor(u"+" + kModemA, 2));
  ASSERT_TRUE(observer.WaitForCount(4));
  EXPECT_EQ(observer.Events().back(), 0);
  IMBNDevice* again = manager->GetDevice();
  EXPECT_EQ(again, current) << "refreshed in place: observers' pointers stay valid";
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::u16string(again->GetDeviceID()), u"356938035643809");
  manager->ReleaseDevice();
  // The observer lives on this test's stack while the manager lives on until TearDown, so it must
  // be unregistered before the test returns.
  manager->UnRegisterObserver(&observer);
}

// Type 100 is a pure lookup: null while there is no manager, otherwise the existing one. Once a
// manager exists the type makes no difference, so asking for type 2 returns the one made with type
// 1. The fixture's TearDown uses this lookup to release a manager without making one.
TEST_F(DeviceManagerTest, TheManagerIsOnePerProcessAndType100NeverCreatesIt) {
  InstallModem(MakerInterface(kModemA, "356938035643809"));
  EXPECT_EQ(CMBNDeviceManager::CreateInstance(100), nullptr);
  IMBNDeviceManager* first = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CMBNDeviceManager::CreateInstance(2), first);
  EXPECT_EQ(CMBNDeviceManager::CreateInstance(100), first);
  // No wait is needed before this call: the scenario sets no "arrive_ms", so the modem is there
  // when the manager is made.
  IMBNDevice* device = first->GetDevice();
  ASSERT_NE(device, nullptr) << "a modem present at start is current at once";
  EXPECT_EQ(std::u16string(device->GetModel()), u"KM7360");
  first->ReleaseDevice();
}

// RefreshDevice has three outcomes here: null for an id that is not active, null while a GetDevice
// hold is outstanding, and the same object, read again, once the hold is released. A refresh under
// a holder could change the data that the holder is reading.
TEST_F(DeviceManagerTest, RefreshDeviceRereadsTheCurrentDeviceOnlyWhenNobodyHoldsIt) {
  InstallModem(MakerInterface(kModemA, "356938035643809"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->RefreshDevice(u"000000000000000"), nullptr) << "not an active device";
  IMBNDevice* held = manager->GetDevice();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(manager->RefreshDevice(u"356938035643809"), nullptr) << "still held by a caller";
  manager->ReleaseDevice();
  IMBNDevice* refreshed = manager->RefreshDevice(u"356938035643809");
  EXPECT_EQ(refreshed, held);
  ASSERT_NE(refreshed, nullptr);
  EXPECT_EQ(std::u16string(refreshed->GetFirmwareInfo()), u"7.1.2");
  // A successful RefreshDevice is released like a GetDevice.
  manager->ReleaseDevice();
}

TEST_F(DeviceManagerTest, AnInterfaceWithoutTheFirmwareServiceIsNotTheMakersModem) {
  // The scenario has no "services" list at all. Such an interface becomes neither the current
  // device nor an entry of the active list.
  InstallModem(R"({"id": "{CCCCCCCC-0000-0000-0000-000000000003}", "caps": {"device_id": "1"}})");
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetDevice(), nullptr);
  std::vector<const char16_t*> active;
  manager->GetActiveDevices(active);
  EXPECT_TRUE(active.empty());
}

// A reboot is one set command without payload on the firmware service, then the session closes.
TEST_F(DeviceManagerTest, ARebootIsOneEmptySetCommandOnTheFirmwareServiceThenTheSessionCloses) {
  // The removal is set five seconds after the reboot, so the modem is still there while the
  // session closes and the journal is checked.
  InstallModem(MakerInterface(kModemA, "356938035643809", R"(, "reboot": {"remove_ms": 5000, "arrive_ms": 0})"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  IMBNDevice* device = manager->GetDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->Reboot());
  // The close is the last step of a reboot. Once it is in the journal, the open and the set
  // command are there too, and the counts below can be exact.
  ASSERT_TRUE(WaitForJournal("CloseCommandSession", 1));
  const auto sets = Journal("SetCommand");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].service, "{0ED374CB-F835-4474-BC11-3B3FD76F5641}");
  EXPECT_EQ(sets[0].cid, 1u);
  EXPECT_EQ(sets[0].payloadHex, "-") << "no information buffer";
  EXPECT_EQ(Journal("OpenCommandSession").size(), 1u);
  manager->ReleaseDevice();
}

TEST_F(DeviceManagerTest, ARebootWhileTheFirmwareServiceHasAnOpenSessionFailsAtOnce) {
  InstallModem(MakerInterface(kModemA, "356938035643809"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  IMBNDevice* device = manager->GetDevice();
  ASSERT_NE(device, nullptr);
  // Another program of the system holds a command session of the firmware service.
  std::shared_ptr<mbn::IMbnDeviceServicesManager> services;
  ASSERT_EQ(mbn::CreateDeviceServicesManager(&services), S_OK);
  std::shared_ptr<mbn::IMbnDeviceServicesContext> context;
  ASSERT_EQ(services->GetDeviceServicesContext(kModemA, &context), S_OK);
  std::shared_ptr<mbn::IMbnDeviceService> firmware;
  ASSERT_EQ(context->GetDeviceService(u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}", &firmware), S_OK);
  HANDLE opened = OpenCompletionEvent(kOpenCommandSessionCompleteEvent);
  // The event has a fixed name and is signalled by the library's sink, so a manager must exist by
  // now. Reset it before asking for the session: an old signal would end the wait too early, and a
  // reset after the request could wipe out the new one.
  platform::sync::ResetEvent(opened);
  ULONG request = 0;
  ASSERT_EQ(firmware->OpenCommandSession(&request), S_OK);
  EXPECT_EQ(platform::sync::WaitForSingleObject(opened, 20000), WAIT_OBJECT_0);
  CloseCompletionEvent(opened);

  // The answer is false without waiting for the other session to end, and the empty journal shows
  // that no command went out.
  EXPECT_FALSE(device->Reboot());
  EXPECT_TRUE(Journal("SetCommand").empty());
  manager->ReleaseDevice();
}

// A refused reboot closes its session, so the next reboot can open one again.
TEST_F(DeviceManagerTest, ARefusedRebootDoesNotBlockTheNextOne) {
  // The spliced text repeats the "services" key. The test depends on this later list taking
  // effect, with its failing status for set command 1.
  InstallModem(MakerInterface(kModemA, "356938035643809",
                              R"(, "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}",
                                  "set": {"1": {"status": "E_FAIL"}}}])"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  IMBNDevice* device = manager->GetDevice();
  ASSERT_NE(device, nullptr);
  HANDLE closed = OpenCompletionEvent(kCloseCommandSessionCompleteEvent);
  // Opened and reset before the reboot starts, so that the wait below sees the close of this
  // reboot and no earlier one.
  platform::sync::ResetEvent(closed);
  // True means that the reboot was started, not that the modem accepted it. The refusal arrives
  // later with the completion of the set command.
  ASSERT_TRUE(device->Reboot());
  // The close is asked for at once and completes later: the next reboot comes after it.
  EXPECT_EQ(platform::sync::WaitForSingleObject(closed, 20000), WAIT_OBJECT_0);
  CloseCompletionEvent(closed);
  ASSERT_EQ(Journal("CloseCommandSession").size(), 1u);
  EXPECT_TRUE(device->Reboot()) << "the refused reboot left its command session open";
  // The second set command is the proof that the next reboot got a command session of its own.
  ASSERT_TRUE(WaitForJournal("SetCommand", 2));
  manager->ReleaseDevice();
}

// The populate result from the home-provider result and the ready state.
TEST_F(DeviceManagerTest, PopulateFollowsTheHomeProviderResultAndTheReadyState) {
  // The provider result and the ready state are the inputs, the rest is what the device must show
  // afterwards. The SIM counts as locked when the provider result asks for a PIN or when the ready
  // state is 6, even with S_OK.
  struct Case {
    const char* providerResult;
    const char* readyState;
    HRESULT expected;
    bool simLocked;
    const char16_t* imsi;
  };
  // The ready state decides what a missing SIM means: E_MBN_SIM_NOT_INSERTED with ready state 1
  // still populates and keeps the IMSI, with ready state 2 it becomes E_FAIL and the IMSI is
  // empty. E_MBN_FAILURE is passed on with its own code.
  const Case cases[] = {
      {"S_OK", "1", S_OK, false, u"262011234567890"},
      {"E_PENDING", "1", S_OK, false, u""},  // provider not known yet: no IMSI handed out
      {"E_MBN_PIN_REQUIRED", "1", S_OK, true, u"262011234567890"},
      {"E_MBN_BAD_SIM", "1", S_OK, false, u"262011234567890"},
      {"S_OK", "6", S_OK, true, u"262011234567890"},  // device locked
      {"E_MBN_SIM_NOT_INSERTED", "1", S_OK, false, u"262011234567890"},
      {"E_MBN_SIM_NOT_INSERTED", "2", E_FAIL, false, u""},  // SIM not inserted, by the platform's name
      {"E_MBN_FAILURE", "1", static_cast<HRESULT>(0x80548212u), false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.providerResult) + " ready " + c.readyState);
    InstallModem(MakerInterface(kModemA, "356938035643809",
                                std::string(R"(, "ready_state": )") + c.readyState +
                                    R"(, "ops": {"GetHomeProvider": {"result": ")" + c.providerResult + R"("}})"));
    std::shared_ptr<mbn::IMbnInterfaceManager> interfaces;
    // Has to follow InstallModem, since it takes no modem argument and works on the one installed
    // for this round.
    ASSERT_EQ(mbn::CreateInterfaceManager(&interfaces), S_OK);
    std::shared_ptr<mbn::IMbnInterface> mbnInterface;
    ASSERT_EQ(interfaces->GetInterface(kModemA, &mbnInterface), S_OK);
    // Built without a manager, so Populate is called directly and nothing of an earlier round is
    // left in the object.
    CMBNDevice device(kModemA);
    EXPECT_EQ(device.Populate(mbnInterface), c.expected);
    // The device is stale exactly when Populate failed. A pending provider is no failure: the
    // device is usable but has no IMSI yet.
    EXPECT_EQ(device.IsStale(), FAILED(c.expected));
    EXPECT_EQ(device.IsSIMLocked(), c.simLocked);
    EXPECT_EQ(std::u16string(device.GetIMSI()), c.imsi);
  }
}

// Message 3 for the current device: event 3 only for a consistent change.
TEST_F(DeviceManagerTest, ASimChangeIsToldOnlyWhenTheDataChangedConsistently) {
  // nameBefore describes the SIM that the manager starts with, the other strings the SIM that the
  // message reports. A new IMSI with a new provider gives event 3. A new IMSI whose provider name
  // is empty gives none, and unchanged data gives event 3 only in the locked row, ready state 6.
  struct Case {
    const char* subscriber;
    const char* providerId;
    const char* providerName;
    const char* readyState;
    const char* nameBefore;
    std::vector<int> events;
  };
  const Case cases[] = {
      {"262011234567890", "26201", "Telekom", "1", "Telekom", {}},    // unchanged, unlocked
      {"262021111111111", "26202", "Vodafone", "1", "Telekom", {3}},  // new SIM
      {"262021111111111", "26201", "", "1", "", {}},                  // a new IMSI with an empty provider name
      {"262011234567890", "26201", "Telekom", "6", "Telekom", {3}},   // unchanged but locked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subscriber) + "/" + c.providerId + "/" + c.providerName + " ready " + c.readyState);
    InstallModem(MakerInterface(kModemA, "356938035643809",
                                std::string(R"(, "home_provider": {"id": "26201", "name": ")") + c.nameBefore + R"("})"));
    // Made while the first modem is installed, so the current device holds the data from before
    // the change.
    IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
    ASSERT_NE(manager, nullptr);
    RecordingObserver observer;
    manager->RegisterObserver(&observer);
    // The SIM as it is now, on a second modem object of the same interface id.
    auto changed = mbn::SimulatedModem::Create(
        mbn::scenario::ParseScenario(R"({"interfaces": [)" +
                                     MakerInterface(kModemA, "356938035643809",
                                                    std::string(R"(, "subscriber_id": ")") + c.subscriber +
                                                        R"(", "ready_state": )" + c.readyState +
                                                        R"(, "home_provider": {"id": ")" + c.providerId +
                                                        R"(", "name": ")" + c.providerName + R"("})") +
                                     "]}"),
        m_root.path() / "second.log", true);
    std::shared_ptr<mbn::IMbnInterfaceManager> interfaces;
    // Bound to the second modem explicitly. The installed modem stays the first one, so the
    // library does not see the new SIM until the message carries it in.
    ASSERT_EQ(mbn::CreateInterfaceManager(changed, &interfaces), S_OK);
    PAYLOAD_INTERFACEINFOAVAILABLE payload{kModemA, nullptr};
    ASSERT_EQ(interfaces->GetInterface(kModemA, &payload.mbnInterface), S_OK);
    // Handed to the mediator directly, and the events are compared with no wait in between. That
    // works because the message is handled within the call, and a row that expects no event would
    // have nothing to wait for.
    CMBNDeviceMediator::GetInstance()->Receive(kMsgSubscriberInfoChanged, &payload);
    EXPECT_EQ(observer.Events(), c.events);
    manager->UnRegisterObserver(&observer);
    // The manager is one per process, so it must go before the next round can get one that starts
    // from its own modem. The observer is unregistered first because it ends with the loop body.
    manager->ReleaseInstance();
  }
}

TEST_F(DeviceManagerTest, AProviderWithoutANameShowsResourceString114) {
  // Loaded before the manager is made. The resource file holds the text as "Unknown$provider", and
  // the device shows it with a space in place of the dollar sign.
  LoadConfig(3, "");
  InstallModem(MakerInterface(kModemA, "356938035643809", R"(, "home_provider": {"id": "26201"})"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(2);
  ASSERT_NE(manager, nullptr);
  IMBNDevice* device = manager->GetDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(std::u16string(device->GetProviderName()), u"Unknown provider");
  manager->ReleaseDevice();
}

}  // namespace
}  // namespace Korvo::Ostrand::testing
