// What the device library's tests share: a fresh stand-in root with a simulated modem, a
// configuration, short waits, and an observer that records the manager's events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "MbnDevice/CMBNDeviceManager.h"
#include "MbnDevice/DeviceLibraryTimings.h"
#include "Mendrake/CCmdQue.h"
#include "Mendrake/Parvell.h"
#include "platform/mbn/backend/journal.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "testing/ipc_namespace.h"
#include "testing/stand_in_root.h"

namespace Korvo::Ostrand::testing {

// An upper bound, not a delay: the waits end as soon as their condition holds, so its length is
// felt only when a test fails.
inline constexpr auto kGenerous = std::chrono::seconds(20);
// Plain ASCII is required of these ids, because MakerInterface narrows them character by
// character.
inline const std::u16string kModemA = u"{AAAAAAAA-0000-0000-0000-000000000001}";
inline const std::u16string kModemB = u"{BBBBBBBB-0000-0000-0000-000000000002}";

class RecordingObserver final : public IMBNDeviceObserver {
 public:
  void Update() override {}
  void OnDeviceEvent(int event) override {
    std::lock_guard lock(m_lock);
    m_events.push_back(event);
    m_changed.notify_all();
  }
  // Counts all events since construction and accepts more than asked for, so tests compare
  // Events() as well to catch a surplus one. Answers false after kGenerous.
  bool WaitForCount(std::size_t count) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, kGenerous, [&] { return m_events.size() >= count; });
  }
  // A copy made under the lock, so the caller can compare it while further events arrive.
  std::vector<int> Events() {
    std::lock_guard lock(m_lock);
    return m_events;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<int> m_events;
};

// One interface of the maker's modem as scenario JSON; `extra` is spliced into the interface.
inline std::string MakerInterface(const std::u16string& id, const std::string& imei, const std::string& extra = "") {
  // `extra` comes last and must begin with a comma. Tests use it to add keys such as "arrive_ms"
  // and to repeat a default key such as "reboot", relying on the later one taking effect. A
  // repeated "services" replaces the whole list.
  return R"({"id": ")" + std::string(id.begin(), id.end()) + R"(",
    "caps": {"device_id": ")" + imei + R"(", "manufacturer": "Korvo", "model": "KM7360", "firmware_info": "7.1.2"},
    "ready_state": 1, "subscriber_id": "262011234567890",
    "home_provider": {"id": "26201", "name": "Telekom", "state": 1},
    "connection": {"state": 1},
    "reboot": {"remove_ms": 0, "arrive_ms": 50},
    "services": [
      {"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", "set": {"1": {}}, "query": {"0": {"response": "0102"}}},
      {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"1": {}}}
    ])" + extra + "}";
}

class DeviceLibraryTest : public ::testing::Test {
 protected:
  // Runs before a test makes its manager, so the manager starts with the short timings.
  void SetUp() override {
    DeviceLibraryTimings timings;
    timings.detectionRetryMs = 20;
    timings.driverStartPauseMs = 100;
    SetDeviceLibraryTimings(timings);
  }

  void TearDown() override {
    // Type 100 finds a manager that the test left behind but never makes one. It is released while
    // the modem, the command queue and the configuration are still there, and these are taken down
    // after it. The timings are shared by the whole process, so the defaults are restored for the
    // next test.
    if (IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(100)) manager->ReleaseInstance();
    mbn::InstallModem(nullptr);
    m_modem.reset();
    CCmdQue::ReleaseInstance();
    Parvell::CloseConfig();
    SetDeviceLibraryTimings(DeviceLibraryTimings{});
  }

  // Windows 7 when asked; Windows 8 otherwise.
  void UseWindows7() {
    // Call this before InstallModem, which asks for the system's device-service support when it
    // creates the modem.
    std::filesystem::create_directories(m_root.path() / "os");
    std::ofstream(m_root.path() / "os" / "version") << "6.1.7601";
  }

  void InstallModem(const std::string& interfacesJson) {
    // Takes one interface or several joined by commas, without the brackets. A second call
    // replaces the modem but uses the same journal path.
    m_modem = mbn::SimulatedModem::Create(mbn::scenario::ParseScenario(R"({"interfaces": [)" + interfacesJson + "]}"),
                                          JournalFile(), mbn::DeviceServicesSupportedByOs());
    mbn::InstallModem(m_modem);
  }

  // A configuration with the trace level and command, resource string 114 and `devices` as the
  // supported devices.
  void LoadConfig(int traceLevel, const std::string& traceCommand, const std::string& devices = "") {
    const std::filesystem::path folder = m_root.path() / "config";
    std::filesystem::create_directories(folder);
    // Values are written as they are, so the caller escapes them for XML. The stream is a
    // temporary: it is closed at the end of the statement, before LoadConfig reads the file.
    std::ofstream(folder / "config.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                                         << "<TraceLevel>" << traceLevel << "</TraceLevel>\n"
                                         << "<SetTraceCommand>" << traceCommand << "</SetTraceCommand>\n"
                                         << "<ResourceFile>ResourceStrings.xml</ResourceFile>\n"
                                         << "<SupportedDevices>" << devices << "</SupportedDevices>\n"
                                         << "</Configuration>\n";
    std::ofstream(folder / "ResourceStrings.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ResourceStrings>\n"
        << "<String Id=\"114\">Unknown$provider</String>\n</ResourceStrings>\n";
    const std::string path = folder.string();
    // A failed assertion leaves this function only, and the calling test goes on with its failure
    // recorded.
    ASSERT_TRUE(Parvell::LoadConfig(std::u16string(path.begin(), path.end()).c_str()));
  }

  std::filesystem::path JournalFile() const { return m_root.path() / "dev" / "mbn" / "journal.log"; }
  // Reads the file anew on each call and keeps the order of the entries, so sets[0] is the
  // earliest command.
  std::vector<mbn::backend::JournalEntry> Journal(const std::string& operation) const {
    std::vector<mbn::backend::JournalEntry> found;
    for (auto& entry : mbn::backend::ReadJournal(JournalFile())) {
      if (entry.operation == operation) found.push_back(entry);
    }
    return found;
  }
  // Waits until the journal holds `count` entries of the operation.
  bool WaitForJournal(const std::string& operation, std::size_t count) const {
    // The journal is a file with nothing to wait on, so it is read again every 5 ms. More entries
    // than `count` also satisfy the wait.
    const auto limit = std::chrono::steady_clock::now() + kGenerous;
    while (Journal(operation).size() < count) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Declared before m_modem and therefore destroyed after it: the modem's journal lies under this
  // root.
  korvo::testing::ScopedTempRoot m_root;
  // Named objects of fixed names (the one-tracer mutex, the device's events) are the test's own:
  // test programs run side by side would otherwise find each other's.
  korvo::testing::ScopedIpcNamespace m_namespace{"ostrand"};
  std::shared_ptr<mbn::SimulatedModem> m_modem;
};

}  // namespace Korvo::Ostrand::testing
