// The Windows 7 paths: detection and reboot through raw MBIM on the vendor-specific operation,
// the serial trace on pty pairs, and the trace driver device as a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "MbnDevice/CTraceWriter.h"
#include "MbnDevice/IDeviceExtensionsMgr.h"
#include "Mendrake/CFileIo.h"
#include "device_test_support.h"
#include "platform/fs/paths.h"
#include "platform/fs/file.h"
#include "platform/serial/serial.h"
#include "testing/pty_pair.h"
#include "platform/kernel_object.h"
#include "testing/file_size_watch.h"

namespace Korvo::Ostrand::testing {
namespace {

using korvo::testing::NoteFileSize;

// The size arrives through NoteFileSize, which the trace tests hand to their CTraceWriter. They
// call NoteFileSize(0) first, so that a size left from an earlier trace cannot end the wait too
// soon.
bool WaitForSize(int size) { return korvo::testing::WaitForFileSize(size, kGenerous); }

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, which fails the
// comparisons made with it here.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Win7PathTest : public DeviceLibraryTest {
 protected:
  // Windows 7 in whichever stand-in root is current.
  static void MakeRootWindows7() {
    // The root is looked up at each call. A PtyPair brings its own root, so a test that uses one
    // must create its last PtyPair before it calls this, or the version file lands in a root that
    // is no longer current.
    const auto root = platform::fs::RootFolder();
    std::filesystem::create_directories(root / "os");
    std::ofstream(root / "os" / "version") << "6.1.7601";
  }
};

// Follows one modem through both raw commands: the detection's query makes it the current device,
// then Reboot() sends the set command to the same service.
TEST_F(Win7PathTest, TheFirmwareServiceAnswerIdentifiesTheModemAndTheRebootIsARawCommand) {
  MakeRootWindows7();
  InstallModem(MakerInterface(kModemA, "356938035643809", R"(, "reboot": {"remove_ms": 5000, "arrive_ms": 0})"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  RecordingObserver observer;
  manager->RegisterObserver(&observer);
  // The detection thread may have made the device current (and told nobody) before the
  // observer was registered.
  ASSERT_TRUE(manager->GetDevice() != nullptr || observer.WaitForCount(1))
      << "the detection thread's answer makes the device current";
  // The list is either empty, when the device was current before the registration, or holds a
  // single 0; a second event would fail the test.
  if (!observer.Events().empty()) {
    EXPECT_EQ(observer.Events(), (std::vector<int>{0}));
  }
  IMBNDevice* device = manager->GetDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(std::u16string(device->GetDeviceID()), u"356938035643809");

  ASSERT_TRUE(device->Reboot());
  // Two entries are the least to expect: one query from the detection and the command from the
  // reboot.
  ASSERT_TRUE(WaitForJournal("SetVendorSpecific", 2));
  const auto sent = Journal("SetVendorSpecific");
  EXPECT_EQ(sent[0].cid, 0u);
  // The last entry is examined rather than the second, so a repeated detection query in between
  // would not disturb the check.
  EXPECT_EQ(sent.back().cid, 1u);
  EXPECT_EQ(sent.back().service, "{0ED374CB-F835-4474-BC11-3B3FD76F5641}");
  manager->ReleaseDevice();
  // The observer is a local whose address the manager was given, so it is unregistered before the
  // test returns.
  manager->UnRegisterObserver(&observer);
}

// This modem is described without MakerInterface and has only an id and a device id, so the
// detection's queries do not identify it.
TEST_F(Win7PathTest, AModemWithoutTheFirmwareServiceIsAskedFiveTimesAndNotTaken) {
  MakeRootWindows7();
  InstallModem(R"({"id": "{CCCCCCCC-0000-0000-0000-000000000003}", "caps": {"device_id": "1"}})");
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(WaitForJournal("SetVendorSpecific", 5));
  manager->ReleaseInstance();  // joins the detection thread
  // The detection thread has ended by now, so the journal can no longer grow and a sixth query
  // would already show here.
  EXPECT_EQ(Journal("SetVendorSpecific").size(), 5u);
}

// Drives the whole serial trace from the far ends of two ptys: COM5 takes the switch-on and
// switch-off commands, COM6 delivers the trace bytes that must end up in the file.
TEST_F(Win7PathTest, TheSerialTraceSwitchesTheModemOnAndMovesDataPortBytesToTheWriter) {
  korvo::testing::PtyPair control(5);
  korvo::testing::PtyPair data(6);  // its root is the current one from here on
  const auto dev = data.root() / "dev";
  // Each PtyPair has a root of its own and only the later one is current, so the control port's
  // near end is linked into the data port's root to make both ports visible there.
  std::filesystem::create_symlink(control.nearPath(), dev / "COM5");
  std::ofstream(dev / "COM5.info") << "FriendlyName=Korvo Modem\nClass=Modem\n";
  std::ofstream(dev / "COM6.info") << "FriendlyName=Korvo Trace Port\nClass=Ports\n";
  MakeRootWindows7();
  // The first row names a modem that is not present and must be passed over. The second matches
  // COM5 by its friendly name and leads to COM6 through the friendly name given as COMPortName.
  LoadConfig(3, "",
             R"(<Other FriendlyName="Nothing" COMPortName="None"/>)"
             R"(<Modem FriendlyName="Korvo Modem" COMPortName="Korvo Trace Port"/>)");
  InstallModem(MakerInterface(kModemA, "356938035643809"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(2);
  ASSERT_NE(manager, nullptr);
  IMBNDevice* device = manager->GetDevice();
  ASSERT_NE(device, nullptr) << "an openable control port makes the interface the maker's modem";
  // The flag is false on the serial path; the tests that end on the vendor-specific fallback
  // expect true.
  EXPECT_FALSE(IDeviceExtensionsMgr::GetInstance(100)->m_bTraceFormat);

  const auto file = data.root() / "serial-trace.bin";
  CFileIo output;
  ASSERT_EQ(output.Open(file.string(), true), S_OK);
  NoteFileSize(0);
  CTraceWriter writer(&output, &NoteFileSize);
  ASSERT_TRUE(device->StartTrace(&writer));
  // The command is 11 bytes long: the ten characters of "at+trace=1" and the carriage return.
  const auto on = control.ReceiveAtFar(11, 20000);
  EXPECT_EQ(std::string(on.begin(), on.end()), "at+trace=1\r");
  data.SendFromFar("trace-bytes-0123456789");
  // The text sent is 22 bytes long. The test waits until the writer has reported them all before
  // it stops the trace, since a stop could otherwise overtake bytes still on their way.
  ASSERT_TRUE(WaitForSize(22));
  EXPECT_TRUE(device->StopTrace());
  const auto off = control.ReceiveAtFar(11, 20000);
  EXPECT_EQ(std::string(off.begin(), off.end()), "at+trace=0\r");
  output.Close();
  EXPECT_EQ(ReadAll(file), "trace-bytes-0123456789");
  manager->ReleaseDevice();
  manager->ReleaseInstance();
}

// With no Modem row in the configuration there is no serial port to match, so the modem is
// identified over the vendor-specific operation and its trace is read from the driver device,
// played here by a FIFO.
TEST_F(Win7PathTest, WithoutSupportedDevicesTheTraceComesFromTheDriverDevice) {
  MakeRootWindows7();
  LoadConfig(3, "");
  InstallModem(MakerInterface(kModemA, "356938035643809"));
  // The driver device is looked for under this name in the current root, so the FIFO must exist
  // before StartTrace.
  const auto fifo = platform::fs::RootFolder() / "dev" / "WINMBIMT";
  std::filesystem::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing (and reading, so the open does not wait for a reader).
  const int driver = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(driver, 0);

  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(2);
  ASSERT_NE(manager, nullptr);
  RecordingObserver observer;
  manager->RegisterObserver(&observer);
  // As above: the device may have been made current before the observer was registered.
  ASSERT_TRUE(manager->GetDevice() != nullptr || observer.WaitForCount(1))
      << "identified through the vendor-specific fallback";
  EXPECT_TRUE(IDeviceExtensionsMgr::GetInstance(100)->m_bTraceFormat);
  IMBNDevice* device = manager->GetDevice();
  ASSERT_NE(device, nullptr);

  const auto file = m_root.path() / "driver-trace.bin";
  CFileIo output;
  ASSERT_EQ(output.Open(file.string(), true), S_OK);
  NoteFileSize(0);
  CTraceWriter writer(&output, &NoteFileSize);
  ASSERT_TRUE(device->StartTrace(&writer));
  const std::string block = "driver-block";
  ASSERT_EQ(::write(driver, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  // "driver-block" is 12 bytes; the trace is stopped only after the writer has reported that many.
  ASSERT_TRUE(WaitForSize(static_cast<int>(block.size())));
  EXPECT_TRUE(device->StopTrace());
  output.Close();
  EXPECT_EQ(ReadAll(file), block);
  ::close(driver);
  manager->ReleaseDevice();
  manager->UnRegisterObserver(&observer);
}

// The first step that fails ends the start and closes the port that was opened: the control
// port can be opened again at once (ports are exclusive).
TEST_F(Win7PathTest, ASerialTraceStartStopsAtTheFirstFailingStepAndClosesWhatItOpened) {
  korvo::testing::PtyPair control(5);  // no data port COM6 in this root
  std::ofstream(control.root() / "dev" / "COM5.info") << "FriendlyName=Korvo Modem\nClass=Modem\n";
  // The info file gives COM6 its friendly name although no port stands behind it, so the name is
  // found and the failure comes from opening the port.
  std::ofstream(control.root() / "dev" / "COM6.info") << "FriendlyName=Korvo Trace Port\nClass=Ports\n";
  MakeRootWindows7();
  LoadConfig(3, "", R"(<Modem FriendlyName="Korvo Modem" COMPortName="Korvo Trace Port"/>)");
  InstallModem(MakerInterface(kModemA, "356938035643809"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(2);
  ASSERT_NE(manager, nullptr);
  IMBNDevice* device = manager->GetDevice();
  ASSERT_NE(device, nullptr);
  // A writer without a file is enough, as the start must fail before any trace bytes arrive.
  CTraceWriter writer;
  EXPECT_FALSE(device->StartTrace(&writer));
  // Listens for 200 ms at the far end: the switch-on command must not go out on the control port
  // while the data port is missing.
  EXPECT_TRUE(control.ReceiveAtFar(11, 200).empty()) << "nothing is sent when a port is missing";
  HANDLE again = platform::serial::CreateFile("COM5", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
  EXPECT_NE(again, nullptr) << "the control port was left open";
  if (again != nullptr) platform::CloseHandle(again);
  manager->ReleaseDevice();
}

// Friendly names are matched exactly: a modem whose name differs by case is not found, and the
// trace falls back on the vendor-specific path.
TEST_F(Win7PathTest, AFriendlyNameThatDiffersByCaseIsNotMatched) {
  // The port itself exists and can be opened, so the case of its friendly name is the one thing
  // that keeps it from matching.
  korvo::testing::PtyPair control(5);
  std::ofstream(control.root() / "dev" / "COM5.info") << "FriendlyName=KORVO MODEM\nClass=Modem\n";
  MakeRootWindows7();
  LoadConfig(3, "", R"(<Modem FriendlyName="Korvo Modem" COMPortName="Korvo Trace Port"/>)");
  InstallModem(MakerInterface(kModemA, "356938035643809"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(2);
  ASSERT_NE(manager, nullptr);
  RecordingObserver observer;
  manager->RegisterObserver(&observer);
  ASSERT_TRUE(manager->GetDevice() != nullptr || observer.WaitForCount(1))
      << "identified by the vendor-specific detection instead";
  // The flag is true on the vendor-specific path, which shows that COM5 was not taken as the
  // control port.
  EXPECT_TRUE(IDeviceExtensionsMgr::GetInstance(100)->m_bTraceFormat);
  manager->UnRegisterObserver(&observer);
}

TEST_F(Win7PathTest, ARebootThatCouldNotBeSentReportsFailure) {
  MakeRootWindows7();
  InstallModem(MakerInterface(kModemA, "356938035643809"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(1);
  ASSERT_NE(manager, nullptr);
  IDeviceExtensionsMgr* extension = IDeviceExtensionsMgr::GetInstance(100);
  ASSERT_NE(extension, nullptr);
  // Called on the extension itself, because this way an interface id can be passed that no
  // installed modem has; the installed one is kModemA.
  EXPECT_TRUE(FAILED(extension->Reboot(u"{DDDDDDDD-0000-0000-0000-000000000004}"))) << "no such interface";
}

// No FIFO is created in this root, so the start finds no driver device. The stop still answers
// true: having nothing to stop does not count as a failure.
TEST_F(Win7PathTest, StoppingADriverTraceWhoseDeviceIsMissingAnswersTrue) {
  MakeRootWindows7();
  LoadConfig(3, "");
  InstallModem(MakerInterface(kModemA, "356938035643809"));
  IMBNDeviceManager* manager = CMBNDeviceManager::CreateInstance(2);
  ASSERT_NE(manager, nullptr);
  IDeviceExtensionsMgr* extension = IDeviceExtensionsMgr::GetInstance(100);
  ASSERT_NE(extension, nullptr);
  CTraceWriter writer;
  EXPECT_FALSE(extension->StartTrace(kModemA, &writer)) << "no driver device";
  EXPECT_TRUE(extension->StopTrace(kModemA));
}

}  // namespace
}  // namespace Korvo::Ostrand::testing
