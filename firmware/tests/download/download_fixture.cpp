/*
 * Builds the surroundings of a download for the tests and reads back what it did. SetUp installs
 * the recording box before a test creates its adapter; Script and MakeFls write input files under
 * m_root, the adapter reports to m_Core and m_Box, and Calls parses the journal found in the same
 * root. A flashing test installs the modem, writes its script, creates the adapter and then
 * downloads. The recorders guard their lists with a mutex and hand out copies, so a test can read
 * while another thread still reports.
 */
#include "download_fixture.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "CFirmwareDownloader.h"
#include "Varnholt/DownloadStartNotice.h"
#include "platform/text/codec.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {
// Counts over the whole test process and is not reset between tests, so a test must compare with
// the value it read beforehand.
std::atomic<int> g_downloadStartNotices{0};
}

// The tests stand in for the firmware dispatcher.
void NotifyDownloadStarting() { ++g_downloadStartNotices; }

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter

namespace Korvo::Ostrand::testing {

int DownloadStartNotices() { return wa::g_downloadStartNotices.load(); }

int TestCoreMediator::Receive(int message, void* payload) {
  if (message == 1) {
    // Stays false when reboots are switched off, no manager exists or no device is current; the
    // adapter reads this answer through the payload.
    bool rebooted = false;
    IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(100);
    IMBNDevice* device = m_Reboot && manager != nullptr ? manager->GetDevice() : nullptr;
    if (device != nullptr) {
      rebooted = device->Reboot();
      manager->ReleaseDevice();
    }
    *static_cast<bool*>(payload) = rebooted;
    // Taken after the reboot, so readers are not blocked while the device works. The count goes up
    // for a failed or suppressed reboot too: it counts requests.
    std::lock_guard lock(m_Lock);
    ++m_Reboots;
  } else if (message == 2) {
    std::lock_guard lock(m_Lock);
    m_Percents.push_back(*static_cast<int*>(payload));
  }
  return 0;
}

std::vector<int> TestCoreMediator::Percents() {
  std::lock_guard lock(m_Lock);
  return m_Percents;
}

int TestCoreMediator::Reboots() {
  std::lock_guard lock(m_Lock);
  return m_Reboots;
}

void RecordingStatusTextBox::Show(const std::u16string& text, const std::u16string& /*caption*/) {
  std::lock_guard lock(m_Lock);
  m_Texts.push_back(platform::text::Utf16ToUtf8(text));
  m_Changed.notify_all();
}

bool RecordingStatusTextBox::WaitForCount(std::size_t count) {
  std::unique_lock lock(m_Lock);
  // The predicate is checked under the lock before waiting, so texts shown earlier count as well.
  // A false result means that fewer than `count` texts came within kGenerous.
  return m_Changed.wait_for(lock, kGenerous, [&] { return m_Texts.size() >= count; });
}

std::vector<std::string> RecordingStatusTextBox::Texts() {
  std::lock_guard lock(m_Lock);
  return m_Texts;
}

void DownloadTest::SetUp() {
  DeviceLibraryTest::SetUp();
  wa::SetStatusTextBox(&m_Box);
  wa::CFirmwareDownloader::SetItemPauseMs(0);
}

void DownloadTest::TearDown() {
  // Releasing the adapter joins its status boxes, so it must happen before the box they write to
  // is taken away.
  if (m_Adapter != nullptr) m_Adapter->Release();
  m_Adapter = nullptr;
  wa::SetStatusTextBox(nullptr);
  // Undoes the zero pause from SetUp, because the setting is static and would carry over into
  // other tests.
  wa::CFirmwareDownloader::SetItemPauseMs(10);
  DeviceLibraryTest::TearDown();
}

void DownloadTest::InstallDownloadModem() {
  InstallModem(MakerInterface(kModemA, "356938035643809",
                              R"(, "reboot": {"remove_ms": 0, "arrive_ms": 50, "download_mode": true})"));
  m_Manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(m_Manager, nullptr);
  // Before Windows 8 the modem is described only after the library has detected its services.
  const auto limit = std::chrono::steady_clock::now() + kGenerous;
  IMBNDevice* device = nullptr;
  while ((device = m_Manager->GetDevice()) == nullptr && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(device, nullptr) << "the modem was never taken as the current device";
  // The device was fetched just to see that it is there; a successful GetDevice is paired with a
  // ReleaseDevice.
  m_Manager->ReleaseDevice();
}

void DownloadTest::Script(const std::string& json) {
  std::filesystem::create_directories(m_root.path() / "wexbrand");
  // Opening the stream truncates the file, so a second call replaces the earlier script.
  std::ofstream(m_root.path() / "wexbrand" / "script.json") << json;
}

void DownloadTest::CreateAdapter() {
  m_Adapter = wa::CWexbrandAdapter::CreateInstance(&m_Core);
  ASSERT_NE(m_Adapter, nullptr);
}

std::string DownloadTest::MakeFls(const std::string& name, const wexbrand::FlsFile& file) {
  const auto path = m_root.path() / name;
  EXPECT_TRUE(wexbrand::WriteFlsFile(path, file));
  return path.string();
}

wexbrand::FlsFile DownloadTest::Image(std::vector<wexbrand::FlsItem> items, const std::string& version) {
  wexbrand::FlsFile file;
  file.model = "KM7360_ABCDEH1";
  file.versionQuery0 = "Firmware image OPERATOR_X release";
  // The version word stands in the middle of three lines, so the adapter has to find it within the
  // text: "1234.12_34" becomes "Version KM7360_ABCDEH1.1234.12_34".
  file.versionQuery1 = "Modem firmware\nVersion KM7360_ABCDEH1." + version + "\nBuilt for tests";
  file.technology = 2;
  file.items = std::move(items);
  return file;
}

std::vector<WexbrandCall> DownloadTest::Calls(const std::string& entryPoint) {
  std::vector<WexbrandCall> calls;
  // A journal that does not exist yet fails to open, the loop does not run and the result is
  // empty, which lets callers poll before the first library call.
  std::ifstream in(m_root.path() / "wexbrand" / "journal.log");
  std::string line;
  while (std::getline(in, line)) {
    WexbrandCall fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    // Blank lines give no fields and are skipped, which keeps fields[0] valid. An empty entryPoint
    // selects all other lines. An empty field at the very end of a line is dropped by getline, so
    // indexes near the end need care.
    if (!fields.empty() && (entryPoint.empty() || fields[0] == entryPoint)) calls.push_back(fields);
  }
  return calls;
}

bool DownloadTest::WaitForCalls(const std::string& entryPoint, std::size_t count) {
  const auto limit = std::chrono::steady_clock::now() + kGenerous;
  // Rereads the whole journal on each pass. More lines than `count` also satisfy the wait, so a
  // test needing an exact number must check it separately.
  while (Calls(entryPoint).size() < count) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace Korvo::Ostrand::testing
