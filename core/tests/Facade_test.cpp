#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "Mendrake/BatteryWarning.h"
#include "Mendrake/CAppStoreage.h"
#include "Mendrake/CConfigParser.h"
#include "Mendrake/Parvell.h"
#include "Mendrake/ResourceStringTable.h"
#include "testing/peer_process.h"
#include "platform/fs/paths.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/registry/registry.h"
#include "platform/sync/wait.h"
#include "testing/ipc_namespace.h"
#include "testing/stand_in_root.h"
#include "test_log_folder.h"

namespace {

namespace stdfs = std::filesystem;
// Upper limit for waits on a peer process. A wait ends as soon as the event is signalled, so the
// 30 seconds are spent only when something fails.
constexpr DWORD kGenerousMs = 30000;

std::u16string Text(const CTString& text) { return static_cast<std::u16string>(text); }

// A fresh stand-in root (registry, folders, OS version) and a private namespace for named objects.
class FacadeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CConfigParser::DeleteInstance();
    test_log::PointDebugLogAtTestFolder();
  }
  // Creates missing parent folders and replaces an existing file. The temporary stream closes at
  // the end of its statement, so the text is on disk when the caller goes on.
  void WriteRootFile(const std::string& relative, const std::string& text) {
    const stdfs::path path = stdfs::path(m_root.path().string()) / relative;
    stdfs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  korvo::testing::ScopedTempRoot m_root;
  korvo::testing::ScopedIpcNamespace m_namespace{"mendrake-facade"};
};

TEST_F(FacadeTest, OnlyWindows7IsNotWindows8OrLater) {
  struct Case {
    const char* version;  // null: no version file
    bool windows8;
  };
  // The parts compare as numbers: as text, "10.0.19045" would sort before "6.2" and give the wrong
  // answer. A missing file counts as Windows 8 or later, an unreadable version does not.
  for (const Case c : {Case{nullptr, true}, Case{"6.1", false}, Case{"6.1.7601", false}, Case{"6.2", true},
                       Case{"10.0.19045", true}, Case{"not a version", false}}) {
    SCOPED_TRACE(c.version != nullptr ? c.version : "(default)");
    std::error_code ignored;
    // Each case starts without the file, or the null case could see an older version. The error
    // code overload keeps an absent file from throwing.
    stdfs::remove(stdfs::path(m_root.path().string()) / "os" / "version", ignored);
    if (c.version != nullptr) {
      WriteRootFile("os/version", c.version);
    }
    EXPECT_EQ(Parvell::IsWindows8OS(), c.windows8);
  }
}

TEST_F(FacadeTest, TokenizeWalksAPathAndEndsWithAnEmptyToken) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;  // the last is always the empty end token
  };
  // Separators in a row count as one, and leading or trailing ones add no token: "C:\a\\b\" gives
  // "C:", "a", "b" and then the end token.
  const Case cases[] = {
      {"Korvo\\Ostrand", {"Korvo", "Ostrand", ""}},
      {"C:\\a\\\\b\\", {"C:", "a", "b", ""}},
      {"\\lead", {"lead", ""}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> tokens;
    int position = 0;
    do {
      // The position carries the state from call to call. It starts at 0 and turns to -1 together
      // with the empty end token; the limit of 10 stops the loop if that never happens.
      tokens.push_back(Parvell::Tokenize(c.text, "\\", position));
    } while (position >= 0 && tokens.size() < 10);
    EXPECT_EQ(tokens, c.tokens);
    EXPECT_EQ(position, -1);
  }
  // A finished position stays finished: another call gives an empty token and does not start over.
  int ended = -1;
  EXPECT_EQ(Parvell::Tokenize("a\\b", "\\", ended), "");
  EXPECT_EQ(ended, -1);
}

TEST_F(FacadeTest, MakeDirectoryCreatesEveryMissingLevel) {
  korvo::testing::ScopedTempFolder folder;
  // The path mixes the native folder with backslashes, so the call has to translate separators
  // before it creates the levels one, two and three.
  const std::string path = folder.File("") + "\\one\\two\\three";
  EXPECT_TRUE(Parvell::MakeDirectory(path.c_str()));
  EXPECT_TRUE(stdfs::is_directory(folder.File("one/two/three")));
  EXPECT_TRUE(Parvell::MakeDirectory(path.c_str()));  // all there already
  // A plain file stands where a folder is needed, so the level below it cannot be created and the
  // failure leaves its message in the shared error text.
  std::ofstream(folder.File("file")) << "x";
  EXPECT_FALSE(Parvell::MakeDirectory((folder.File("") + "\\file\\below").c_str()));
  EXPECT_EQ(std::string(Parvell::GetSharedErrorText()).rfind("Error code ", 0), 0u);
}

TEST_F(FacadeTest, FileTypesAndModuleStrings) {
  struct TypeCase {
    const char16_t* path;
    const char16_t* type;
    bool isOfType;
    const char16_t* changed;
  };
  // The type is compared without regard to case, so "IMAGE.FLZ" is of type ".flz", and the new
  // ending is written just as it was passed.
  for (const TypeCase c : {TypeCase{u"C:\\fw\\IMAGE.FLZ", u".flz", true, u"C:\\fw\\IMAGE.flz"},
                           TypeCase{u"trace.bin", u".istp", false, u"trace.istp"},
                           TypeCase{u"C:\\a.b\\noextension", u".txt", false, u"C:\\a.txt"},
                           TypeCase{u"nodot", u".txt", false, u""}}) {
    SCOPED_TRACE(testing::Message() << CTString(c.path).operator std::string());
    EXPECT_EQ(Parvell::IsFileOfType(c.path, c.type), c.isOfType);
    EXPECT_EQ(Text(Parvell::ChangeFileType(c.path, c.type)), c.changed);
  }

  struct ModuleCase {
    const char16_t* module;
    bool parsed;
    const char16_t* first;
    const char16_t* second;
  };
  // The first part ends at the first underscore. The second is up to two characters from offset 5
  // of the remainder: "V1.2.3_A" gives "3_", "ABCDEF" has only "F" left, and an empty remainder
  // gives empty text. Without an underscore parsing fails.
  for (const ModuleCase c : {ModuleCase{u"KM7360_V1.2.3_A", true, u"KM7360", u"3_"},
                             ModuleCase{u"KM7360_ABCDEFGH", true, u"KM7360", u"FG"},
                             ModuleCase{u"KM7360_ABCDEF", true, u"KM7360", u"F"},
                             ModuleCase{u"KM7360_", true, u"KM7360", u""}, ModuleCase{u"KM7360", false, u"-", u"-"}}) {
    CTString module(c.module);
    // The dash marks an output that was not written, which tells a failed parse from one that
    // stored empty text.
    CTString first(u"-");
    CTString second(u"-");
    EXPECT_EQ(Parvell::ParseModuleStrings(&module, &first, &second), c.parsed);
    EXPECT_EQ(Text(first), c.first);
    EXPECT_EQ(Text(second), c.second);
  }
  EXPECT_FALSE(Parvell::ParseModuleStrings(nullptr, nullptr, nullptr));

  CTString a(u"KM7360"), same(u"KM7360"), other(u"km7360");
  EXPECT_TRUE(Parvell::CompareHardwareString(&a, &same));
  EXPECT_FALSE(Parvell::CompareModuleString(&a, &other));
  EXPECT_FALSE(Parvell::CompareHardwareString(&a, nullptr));
}

TEST_F(FacadeTest, TemporaryFoldersAreNewEmptyAndDistinct) {
  CTString first, second;
  ASSERT_TRUE(Parvell::CreateDirectoryInTempDir(&first, u"fw"));
  // The same prefix is used twice on purpose: the second call must make another folder, not return
  // the first.
  ASSERT_TRUE(Parvell::CreateDirectoryInTempDir(&second, u"fw"));
  const stdfs::path a = static_cast<std::string>(first);
  const stdfs::path b = static_cast<std::string>(second);
  EXPECT_NE(a, b);
  for (const stdfs::path& folder : {a, b}) {
    EXPECT_TRUE(stdfs::is_directory(folder));
    EXPECT_TRUE(stdfs::is_empty(folder));
    EXPECT_EQ(folder.parent_path(), platform::fs::KnownFolderPath(platform::fs::KnownFolder::kTemp));
    EXPECT_EQ(folder.filename().string().rfind("fw", 0), 0u);
  }
  EXPECT_FALSE(Parvell::CreateDirectoryInTempDir(nullptr, u"fw"));
}

TEST_F(FacadeTest, FoldersOfTheProgramAndTheUser) {
  EXPECT_EQ(static_cast<std::string>(Parvell::GetInstallationDir()), platform::fs::ProgramFolder().string() + "/");
  CTString local;
  ASSERT_TRUE(Parvell::GetLocalAppDataDir(local));
  EXPECT_EQ(platform::fs::ToNativePath(Text(local)),
            platform::fs::KnownFolderPath(platform::fs::KnownFolder::kLocalAppData));
  CTString common;
  ASSERT_TRUE(Parvell::GetProgramDataDir(common));
  // Only the beginning is compared, so the result may be the common data folder or something below
  // it.
  EXPECT_EQ(stdfs::path(static_cast<std::string>(common)).string().rfind(
                platform::fs::KnownFolderPath(platform::fs::KnownFolder::kCommonAppData).string(), 0),
            0u);
}

TEST_F(FacadeTest, PerUserValuesAreWrittenWhenFirstRead) {
  HKEY key = nullptr;
  // The key must be absent at first. Otherwise the values found later would not prove that the
  // reads created them.
  ASSERT_EQ(platform::registry::RegOpenKeyEx(HKEY_CURRENT_USER, CAppStoreage::kKeyPath, 0, KEY_READ, &key),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Parvell::GetCurrentSIM(), 0);
  EXPECT_FALSE(Parvell::IsIgnoreUpdate());
  ASSERT_EQ(platform::registry::RegOpenKeyEx(HKEY_CURRENT_USER, CAppStoreage::kKeyPath, 0, KEY_READ, &key),
            ERROR_SUCCESS);
  // 99 is neither default, so a zero afterwards must have come from the registry.
  DWORD sim = 99;
  DWORD ignore = 99;
  EXPECT_EQ(platform::registry::QueryDwordValue(key, u"CurrentSIM", &sim), ERROR_SUCCESS);
  EXPECT_EQ(platform::registry::QueryDwordValue(key, u"IgnoreUpdate", &ignore), ERROR_SUCCESS);
  EXPECT_EQ(sim, 0u);
  EXPECT_EQ(ignore, 0u);
  platform::registry::RegCloseKey(key);

  // The setters return the value they were given, not a success flag. SetIgnoreUpdate(false)
  // therefore returns false although the value is stored, as the read after it shows.
  EXPECT_EQ(Parvell::SetCurrentSIM(2), 2);
  EXPECT_EQ(Parvell::GetCurrentSIM(), 2);
  EXPECT_TRUE(Parvell::SetIgnoreUpdate(true));
  EXPECT_TRUE(Parvell::IsIgnoreUpdate());
  EXPECT_FALSE(Parvell::SetIgnoreUpdate(false));
  EXPECT_FALSE(Parvell::IsIgnoreUpdate());

  // Copying hands the key over.
  CAppStoreage first;
  ASSERT_TRUE(first.IsOpen());
  CAppStoreage second(first);
  EXPECT_FALSE(first.IsOpen());
  // Without a key the getter falls back to 0, although the stored value is 2.
  EXPECT_EQ(first.GetCurrentSIM(), 0);
  EXPECT_EQ(first.SetCurrentSIM(5), 5);  // not written: no key
  EXPECT_EQ(second.GetCurrentSIM(), 2);
}

TEST_F(FacadeTest, TheTimingKeyIsCreatedWithItsDefaults) {
  // The number passed here becomes UpdateResultTime in a new key; the other two defaults are
  // fixed.
  HKEY key = Parvell::OpenKeyTimeout(HKEY_CURRENT_USER, u"SOFTWARE\\Ostrand", 2000);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Parvell::GetValTimeout(key, u"BatteryWarningLevel"), 10u);
  EXPECT_EQ(Parvell::GetValTimeout(key, u"UpdateResultTime"), 2000u);
  EXPECT_EQ(Parvell::GetValTimeout(key, u"BatteryWarningTime"), 10000u);
  // A missing value reads as 0, which a caller cannot tell from a stored 0.
  EXPECT_EQ(Parvell::GetValTimeout(key, u"Missing"), 0u);
  Parvell::SetValTimeout(key, u"BatteryWarningTime", 5);
  platform::registry::RegCloseKey(key);
  // An existing key is opened as it is.
  key = Parvell::OpenKeyTimeout(HKEY_CURRENT_USER, u"software\\ostrand", 7);
  // The path differs in case but names the same key. The 7 passed this time has no effect:
  // UpdateResultTime stays 2000 and the changed 5 is kept.
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Parvell::GetValTimeout(key, u"BatteryWarningTime"), 5u);
  EXPECT_EQ(Parvell::GetValTimeout(key, u"UpdateResultTime"), 2000u);
  platform::registry::RegCloseKey(key);
}

TEST_F(FacadeTest, AnInstalledFlashDriverEndsTheWorkAround) {
  Parvell::m_WorkAroundNeededForFlashUSBDrivers = true;
  EXPECT_FALSE(Parvell::IsFlashDriverInstalled());
  EXPECT_TRUE(Parvell::IsWorkAroundNeededForFlashUSBDrivers());
  HKEY key = nullptr;
  // The existence of this device key is enough for the driver to count as installed; no values are
  // written to it.
  ASSERT_EQ(platform::registry::RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                                               u"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F0C5&PID_0F11", 0,
                                               KEY_ALL_ACCESS, &key, nullptr),
            ERROR_SUCCESS);
  platform::registry::RegCloseKey(key);
  EXPECT_TRUE(Parvell::IsFlashDriverInstalled());
  EXPECT_FALSE(Parvell::IsWorkAroundNeededForFlashUSBDrivers());
  // Raised again so that the next check can only pass if the stop call itself clears it.
  Parvell::m_WorkAroundNeededForFlashUSBDrivers = true;
  Parvell::StopWorkingAroundForFlashUSBDrivers();
  EXPECT_FALSE(Parvell::m_WorkAroundNeededForFlashUSBDrivers);
  Parvell::m_WorkAroundNeededForFlashUSBDrivers = true;
}

// --- named objects across two processes ---

TEST_F(FacadeTest, TheSecondInstanceFindsTheFirstOneRunning) {
  // The process id keeps the names of parallel test runs apart.
  const std::string name = "Varnholtcmd-" + std::to_string(getpid());
  const std::string ready = "Local\\peer-ready-" + std::to_string(getpid());
  const std::string release = "Local\\peer-release-" + std::to_string(getpid());
  // Both events exist before the peer starts, so neither side depends on the other to create them
  // first.
  HANDLE readyEvent = platform::ipc::CreateEvent(true, false, ready);
  HANDLE releaseEvent = platform::ipc::CreateEvent(true, false, release);
  ASSERT_NE(readyEvent, nullptr);
  ASSERT_NE(releaseEvent, nullptr);

  korvo::testing::PeerProcess first("mendrake_peer", {"hold-instance", name, ready, release});
  ASSERT_TRUE(first.started()) << first.startError();
  // The peer must hold the instance name before this process asks for it, or this process could be
  // the first one.
  ASSERT_EQ(platform::sync::WaitForSingleObject(readyEvent, kGenerousMs), WAIT_OBJECT_0);

  HANDLE mutex = nullptr;
  EXPECT_TRUE(Parvell::IsApplicationRunning(name.c_str(), &mutex));
  EXPECT_NE(mutex, nullptr);  // handed out all the same
  // This handle refers to the same mutex. Left open, it would keep the name alive and make the
  // last check below fail.
  platform::CloseHandle(mutex);

  platform::sync::SetEvent(releaseEvent);
  // Waiting for the exit also makes sure that the peer's handle is gone before the name is tried
  // again.
  EXPECT_EQ(first.Wait(), 0);  // the peer was first: it found nobody running
  // With every handle closed the name is free again.
  mutex = nullptr;
  EXPECT_FALSE(Parvell::IsApplicationRunning(name.c_str(), &mutex));
  platform::CloseHandle(mutex);
  platform::CloseHandle(readyEvent);
  platform::CloseHandle(releaseEvent);
}

TEST_F(FacadeTest, TheFirmwareEventIsSharedAcrossProcessesAndResetsItself) {
  // Opened before the signaller runs, so the event object and its signal survive when the peer
  // exits.
  HANDLE event = Parvell::GetFirmwareEvent();
  ASSERT_NE(event, nullptr);
  // A timeout of zero only polls: the event has to start out unsignalled.
  EXPECT_EQ(platform::sync::WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  korvo::testing::PeerProcess signaller("mendrake_peer", {"signal-firmware-event"});
  ASSERT_TRUE(signaller.started()) << signaller.startError();
  EXPECT_EQ(platform::sync::WaitForSingleObject(event, kGenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(signaller.Wait(), 0);
  EXPECT_EQ(platform::sync::WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // auto-reset
  platform::CloseHandle(event);
}

// --- the battery warning ---

class RecordingPresenter : public IBatteryWarningPresenter {
 public:
  struct Popup {
    std::u16string first, second;
    int showCommand = 0;
    std::chrono::steady_clock::time_point shown, closed;
  };
  void Show(const std::u16string& first, const std::u16string& second, int showCommand) override {
    std::lock_guard held(m_lock);
    m_popups.push_back({first, second, showCommand, std::chrono::steady_clock::now(), {}});
  }
  // Ends the most recent popup, so a Show must have come before it; on an empty list back() is
  // undefined.
  void Close() override {
    std::lock_guard held(m_lock);
    m_popups.back().closed = std::chrono::steady_clock::now();
  }
  // Returns a copy made under the lock, which later popups do not change.
  std::vector<Popup> Popups() {
    std::lock_guard held(m_lock);
    return m_popups;
  }

 private:
  std::mutex m_lock;
  std::vector<Popup> m_popups;
};

// Adds the recording presenter to the fixture. It is registered by address, so TearDown has to
// withdraw it before the member is destroyed.
class BatteryWarningTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    SetBatteryWarningPresenter(&m_presenter);
  }
  void TearDown() override {
    // What a test registered or renamed goes back even when an assertion ended it early: the
    // texts it registered are gone with it, and its log folder too.
    CResourceStringTable::Register(nullptr);
    test_log::PointDebugLogAtTestFolder();
    SetBatteryWarningPresenter(nullptr);
    FacadeTest::TearDown();
  }
  // Opening creates the key with its defaults on the first call, and only then is the time
  // replaced. A failed assertion leaves just this helper, not the calling test.
  void SetWarningTime(DWORD milliseconds) {
    HKEY key = Parvell::OpenKeyTimeout(HKEY_CURRENT_USER, u"SOFTWARE\\Ostrand", 2000);
    ASSERT_NE(key, nullptr);
    Parvell::SetValTimeout(key, u"BatteryWarningTime", milliseconds);
    platform::registry::RegCloseKey(key);
  }
  RecordingPresenter m_presenter;
};

TEST_F(BatteryWarningTest, APopupOfZeroTimeClosesRightAfterItIsShown) {
  CResourceStringTable texts;
  texts.Set(161, u"[161] low battery");
  texts.Set(162, u"[162] plug in");
  CResourceStringTable::Register(&texts);
  SetWarningTime(0);
  EXPECT_EQ(Parvell::BatteryLevelWarning(nullptr, 5), 0);
  CResourceStringTable::Register(nullptr);
  // Read directly after the call: the warning returns only once its popup has closed.
  const auto popups = m_presenter.Popups();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].first, u"[161] low battery");
  EXPECT_EQ(popups[0].second, u"[162] plug in");
  EXPECT_EQ(popups[0].showCommand, 5);
  // An unset closing time is the clock's epoch, so this also fails if Close was never called.
  EXPECT_GE(popups[0].closed, popups[0].shown);
  EXPECT_FALSE(Parvell::bBatWarningTimeout.load());
}

TEST_F(BatteryWarningTest, EachPopupStaysForItsOwnTime) {
  // A short popup, then a longer one: nothing of the first may close the second early.
  constexpr auto kLonger = std::chrono::milliseconds(400);
  SetWarningTime(0);
  Parvell::BatteryLevelWarning(nullptr, 1);
  SetWarningTime(static_cast<DWORD>(kLonger.count()));
  Parvell::BatteryLevelWarning(nullptr, 1);
  const auto popups = m_presenter.Popups();
  ASSERT_EQ(popups.size(), 2u);
  // Time left over from the first popup would end the second before its 400 milliseconds are up.
  EXPECT_GE(popups[1].closed - popups[1].shown, kLonger);
  EXPECT_GE(popups[1].shown, popups[0].closed);
}

TEST_F(BatteryWarningTest, TheHeadlessPresenterWritesTheTextsToStandardErrorAndTheLog) {
  // Withdraws the presenter that SetUp registered, which brings back the default one that prints.
  SetBatteryWarningPresenter(nullptr);
  SetWarningTime(0);
  CResourceStringTable texts;
  texts.Set(161, u"[161] low battery");
  texts.Set(162, u"[162] plug in");
  CResourceStringTable::Register(&texts);
  korvo::testing::ScopedTempFolder logFolder;
  Parvell parvell;
  parvell.SetDebugLoggerFileName(logFolder.File("DebugLogger.log").c_str());

  testing::internal::CaptureStderr();
  Parvell::BatteryLevelWarning(nullptr, 1);
  const std::string printed = testing::internal::GetCapturedStderr();
  CResourceStringTable::Register(nullptr);
  // Done before the file is read, so that the logger no longer has it in use.
  Parvell::DeleteDebugLogger();

  EXPECT_EQ(printed, "[161] low battery\n[162] plug in\n");
  // The program name is put in front of the file name that was passed, so the log is not found
  // under plain "DebugLogger.log".
  std::ifstream log(logFolder.File(Parvell::GetProgramName() + "DebugLogger.log"));
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("\tBattery warning shown: [161] low battery [162] plug in##\r\n"), std::string::npos)
      << logged;
  EXPECT_NE(logged.find("\tBattery warning closed##\r\n"), std::string::npos) << logged;
}

}  // namespace
