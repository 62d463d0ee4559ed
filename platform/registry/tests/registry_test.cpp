#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs/paths.h"
#include "platform/text/codec.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace platform::registry {
namespace {

using korvo::testing::PeerOptions;
using korvo::testing::PeerProcess;
using korvo::testing::ProgramResult;
using korvo::testing::ScopedTempRoot;

// The writer of the cross-process tests, beside the test program; its output and errors read together.
constexpr char kPeer[] = "platform_registry_peer";

constexpr std::u16string_view kTestKey = u"Software\\Korvo\\Ostrand";

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Closes the key when the test is done with it.
struct KeyCloser {
  void operator()(HKEY__* key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<HKEY__, KeyCloser>;

UniqueKey CreateKey(HKEY root, std::u16string_view path, REGSAM access = KEY_ALL_ACCESS) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(root, path, REG_OPTION_NON_VOLATILE, access, &key, nullptr), ERROR_SUCCESS);
  return UniqueKey(key);
}

class RegistryTest : public ::testing::Test {
 protected:
  // The one per-user hive file under the test's root.
  std::filesystem::path UserHivePath() const {
    for (const auto& entry : std::filesystem::directory_iterator(root_.path() / "registry")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("HKCU.") && name.ends_with(".hive")) {
        return entry.path();
      }
    }
    ADD_FAILURE() << "no per-user hive under " << root_.path();
    return {};
  }

  ScopedTempRoot root_;
};

TEST_F(RegistryTest, CreatedKeyKeepsDwordAndStringAcrossOpens) {
  HKEY raw = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &raw, &disposition), ERROR_SUCCESS);
  UniqueKey created(raw);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(SetDwordValue(created.get(), u"CurrentSIM", 7), ERROR_SUCCESS);
  ASSERT_EQ(SetStringValue(created.get(), u"Name", u"ein Wert \u00e9 & <x>"), ERROR_SUCCESS);

  // Another spelling of the path and of the names finds the same key and values.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\korvo\\OSTRAND", 0, KEY_READ, &raw, &disposition),
            ERROR_SUCCESS);
  UniqueKey reopened(raw);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  DWORD number = 0;
  EXPECT_EQ(QueryDwordValue(reopened.get(), u"currentsim", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 7u);
  std::u16string text;
  EXPECT_EQ(QueryStringValue(reopened.get(), u"NAME", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"ein Wert \u00e9 & <x>");

  // The hive keeps the spelling the key and value were created with.
  const std::string hive = ReadFileText(UserHivePath());
  EXPECT_NE(hive.find("[Software\\Korvo\\Ostrand]"), std::string::npos) << hive;
  EXPECT_NE(hive.find("CurrentSIM=dword:7"), std::string::npos) << hive;
}

TEST_F(RegistryTest, QueryFollowsTheWin32BufferRules) {
  UniqueKey key = CreateKey(HKEY_CURRENT_USER, kTestKey);
  ASSERT_EQ(SetStringValue(key.get(), u"Text", u"abc"), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(key.get(), u"Text", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);  // three units and the terminating null

  BYTE small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(key.get(), u"Text", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);

  BYTE exact[8] = {};
  size = sizeof exact;
  EXPECT_EQ(RegQueryValueEx(key.get(), u"Text", nullptr, exact, &size), ERROR_SUCCESS);
  const BYTE expected[8] = {'a', 0, 'b', 0, 'c', 0, 0, 0};
  EXPECT_EQ(std::vector<BYTE>(exact, exact + 8), std::vector<BYTE>(expected, expected + 8));

  EXPECT_EQ(RegQueryValueEx(key.get(), u"Text", nullptr, exact, nullptr), ERROR_INVALID_PARAMETER);

  // A value of another type is refused by the typed reader and left alone.
  DWORD number = 42;
  EXPECT_EQ(QueryDwordValue(key.get(), u"Text", &number), ERROR_INVALID_DATA);
  EXPECT_EQ(number, 42u);
}

TEST_F(RegistryTest, BinaryAndOddNamesSurviveTheHiveFile) {
  UniqueKey key = CreateKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Svc [1]");
  const std::vector<std::pair<std::u16string, std::vector<BYTE>>> values = {
      {u"a=b", {1, 2, 3}},
      {u"%41[x]", {}},
      {u"line\nbreak", {0xFF, 0x00}},
      {u"über", {0x10}},
      {u"", {0xDE, 0xAD}},  // the key's default value
  };
  for (const auto& [name, data] : values) {
    ASSERT_EQ(RegSetValueEx(key.get(), name, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }
  // A REG_SZ that is not terminated is kept byte for byte too.
  const BYTE unterminated[] = {'x', 0, 'y', 0};
  ASSERT_EQ(RegSetValueEx(key.get(), u"raw", REG_SZ, unterminated, sizeof unterminated), ERROR_SUCCESS);

  for (const auto& [name, data] : values) {
    std::vector<BYTE> read(16);
    DWORD size = static_cast<DWORD>(read.size());
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueEx(key.get(), name, &type, read.data(), &size), ERROR_SUCCESS)
        << text::Utf16ToUtf8(name);
    read.resize(size);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(read, data) << text::Utf16ToUtf8(name);
  }
  BYTE raw[8] = {};
  DWORD size = sizeof raw;
  ASSERT_EQ(RegQueryValueEx(key.get(), u"raw", nullptr, raw, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof unterminated);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreFileNotFound) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\Usb\\VID_1234&PID_0001", 0,
                         KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);

  UniqueKey existing = CreateKey(HKEY_CURRENT_USER, kTestKey);
  DWORD number = 5;
  EXPECT_EQ(QueryDwordValue(existing.get(), u"IgnoreUpdate", &number), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(number, 5u);
  // The per-user and machine hives are apart.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, RefusesWhatWindowsRefuses) {
  UniqueKey readOnly = CreateKey(HKEY_CURRENT_USER, kTestKey, KEY_READ);
  EXPECT_EQ(SetDwordValue(readOnly.get(), u"CurrentSIM", 1), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyEx(readOnly.get(), u"Child", 0, KEY_READ, &child, nullptr), ERROR_ACCESS_DENIED);

  UniqueKey writeOnly = CreateKey(HKEY_CURRENT_USER, kTestKey, KEY_SET_VALUE);
  EXPECT_EQ(SetDwordValue(writeOnly.get(), u"CurrentSIM", 1), ERROR_SUCCESS);
  DWORD number = 0;
  EXPECT_EQ(QueryDwordValue(writeOnly.get(), u"CurrentSIM", &number), ERROR_ACCESS_DENIED);

  struct BadPath {
    std::u16string path;
    const char* why;
  };
  const BadPath badPaths[] = {
      {u"\\Software", "leading backslash"},
      {u"Software\\\\Korvo", "empty level"},
      {std::u16string(256, u'k'), "level longer than 255"},
  };
  for (const BadPath& bad : badPaths) {
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, bad.path, 0, KEY_ALL_ACCESS, &child, nullptr),
              ERROR_INVALID_PARAMETER)
        << bad.why;
  }
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kTestKey, 1, KEY_READ, &child), ERROR_INVALID_PARAMETER);

  HKEY closed = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &closed), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(QueryDwordValue(closed, u"CurrentSIM", &number), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(RegistryTest, TrailingBackslashAndEmptyPathOpenTheSameKey) {
  UniqueKey key = CreateKey(HKEY_CURRENT_USER, kTestKey);
  ASSERT_EQ(SetDwordValue(key.get(), u"BootTimer", 3), ERROR_SUCCESS);
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Korvo\\Ostrand\\", 0, KEY_READ, &raw), ERROR_SUCCESS);
  UniqueKey slashed(raw);
  ASSERT_EQ(RegOpenKeyEx(slashed.get(), u"", 0, KEY_READ, &raw), ERROR_SUCCESS);
  UniqueKey same(raw);
  DWORD number = 0;
  EXPECT_EQ(QueryDwordValue(same.get(), u"BootTimer", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 3u);
}

TEST_F(RegistryTest, ShellFoldersNameTheStandInFolders) {
  struct Case {
    HKEY root;
    const char16_t* value;
    fs::KnownFolder folder;
  };
  const Case cases[] = {
      {HKEY_CURRENT_USER, u"Local AppData", fs::KnownFolder::kLocalAppData},
      {HKEY_LOCAL_MACHINE, u"Common AppData", fs::KnownFolder::kCommonAppData},
  };
  for (const Case& test : cases) {
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyEx(test.root, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                           KEY_READ, &raw),
              ERROR_SUCCESS);
    UniqueKey key(raw);
    std::u16string folder;
    ASSERT_EQ(QueryStringValue(key.get(), test.value, &folder), ERROR_SUCCESS);
    EXPECT_EQ(std::filesystem::path(text::Utf16ToUtf8(folder)), fs::KnownFolderPath(test.folder));
  }
}

TEST_F(RegistryTest, DamagedHiveIsInvalidData) {
  UniqueKey key = CreateKey(HKEY_CURRENT_USER, kTestKey);
  const std::filesystem::path hive = UserHivePath();
  std::ofstream(hive, std::ios::trunc) << "not a hive\n";
  DWORD number = 0;
  EXPECT_EQ(QueryDwordValue(key.get(), u"CurrentSIM", &number), ERROR_INVALID_DATA);
  EXPECT_EQ(SetDwordValue(key.get(), u"CurrentSIM", 1), ERROR_INVALID_DATA);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, kTestKey), ERROR_INVALID_DATA);
  EXPECT_EQ(ReadFileText(hive), "not a hive\n");  // a failed change leaves the file as it was
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndEverythingBelowIt) {
  constexpr std::u16string_view kServices = u"System\\CurrentControlSet\\Services";
  const std::u16string service = std::u16string(kServices) + u"\\Svc";
  UniqueKey top = CreateKey(HKEY_LOCAL_MACHINE, service);
  ASSERT_EQ(SetStringValue(top.get(), u"Description", u"gone soon"), ERROR_SUCCESS);
  UniqueKey below = CreateKey(HKEY_LOCAL_MACHINE, service + u"\\Parameters\\Deep");
  ASSERT_EQ(SetDwordValue(below.get(), u"Level", 2), ERROR_SUCCESS);
  // A sibling whose name begins like the deleted key's stays.
  UniqueKey sibling = CreateKey(HKEY_LOCAL_MACHINE, std::u16string(kServices) + u"\\Svc2");
  ASSERT_EQ(SetDwordValue(sibling.get(), u"Start", 3), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, u"SYSTEM\\currentcontrolset\\services\\SVC"), ERROR_SUCCESS);
  HKEY raw = nullptr;
  for (const std::u16string& gone : {service, service + u"\\Parameters", service + u"\\Parameters\\Deep"}) {
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, gone, 0, KEY_READ, &raw), ERROR_FILE_NOT_FOUND)
        << text::Utf16ToUtf8(gone);
  }
  EXPECT_EQ(SetDwordValue(top.get(), u"Start", 3), ERROR_FILE_NOT_FOUND);  // a handle left on it
  DWORD number = 0;
  EXPECT_EQ(QueryDwordValue(sibling.get(), u"Start", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 3u);
  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, service), ERROR_FILE_NOT_FOUND);

  // Below an open key, and with an empty path the key itself is emptied but stays.
  UniqueKey services = CreateKey(HKEY_LOCAL_MACHINE, kServices);
  ASSERT_EQ(SetDwordValue(services.get(), u"Count", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(services.get(), u""), ERROR_SUCCESS);
  EXPECT_EQ(QueryDwordValue(services.get(), u"Count", &number), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(services.get(), u"Svc2", 0, KEY_READ, &raw), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServices, 0, KEY_READ, &raw), ERROR_SUCCESS);
  RegCloseKey(raw);
}

TEST_F(RegistryTest, DeleteTreeRefusesWhatWindowsRefuses) {
  UniqueKey key = CreateKey(HKEY_CURRENT_USER, kTestKey);
  struct Case {
    REGSAM access;
    std::u16string subKey;
    LONG expected;
  };
  const Case cases[] = {
      {KEY_READ, u"", ERROR_ACCESS_DENIED},    // no delete right
      {KEY_WRITE, u"", ERROR_ACCESS_DENIED},   // nor enumerate and query
      {KEY_ALL_ACCESS, u"Child\\\\Deeper", ERROR_INVALID_PARAMETER},
      {KEY_ALL_ACCESS, u"Missing", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& test : cases) {
    UniqueKey opened = CreateKey(HKEY_CURRENT_USER, kTestKey, test.access);
    EXPECT_EQ(RegDeleteTree(opened.get(), test.subKey), test.expected)
        << std::hex << test.access << " " << text::Utf16ToUtf8(test.subKey);
  }
  HKEY closed = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &closed), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(closed, u""), ERROR_INVALID_HANDLE);
  HKEY raw = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &raw), ERROR_SUCCESS);  // still there
  RegCloseKey(raw);
}

TEST_F(RegistryTest, ConcurrentWritersInTwoProcessesLoseNoValue) {
  constexpr int kPerWriter = 60;
  PeerProcess first(kPeer, {"first", std::to_string(kPerWriter)}, PeerOptions().PipedOutput(true));
  PeerProcess second(kPeer, {"second", std::to_string(kPerWriter)}, PeerOptions().PipedOutput(true));
  // This process writes too, through the same hive, while the peers run.
  for (int i = 0; i < kPerWriter; ++i) {
    UniqueKey key = CreateKey(HKEY_CURRENT_USER, u"Software\\Korvo\\RegistryTest");
    ASSERT_EQ(SetDwordValue(key.get(), u"self" + text::Utf8ToUtf16(std::to_string(i)), static_cast<DWORD>(i)),
              ERROR_SUCCESS);
  }
  const ProgramResult firstResult = first.Finish();
  const ProgramResult secondResult = second.Finish();
  ASSERT_EQ(firstResult.exitCode, 0) << firstResult.output;
  ASSERT_EQ(secondResult.exitCode, 0) << secondResult.output;

  UniqueKey key = CreateKey(HKEY_CURRENT_USER, u"Software\\Korvo\\RegistryTest", KEY_READ);
  for (const char16_t* prefix : {u"first", u"second", u"self"}) {
    for (int i = 0; i < kPerWriter; ++i) {
      const std::u16string name = prefix + text::Utf8ToUtf16(std::to_string(i));
      DWORD number = 0xFFFF;
      ASSERT_EQ(QueryDwordValue(key.get(), name, &number), ERROR_SUCCESS) << text::Utf16ToUtf8(name);
      EXPECT_EQ(number, static_cast<DWORD>(i));
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(root_.path() / "registry")) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
  }
}

TEST_F(RegistryTest, ManyValuesFromSixProcessesFinishInSecondsWithNoneLost) {
  // A short run through the plain writer; the full 12,000 values, read back by fresh
  // processes, are in registry_load_test.cpp.
  constexpr int kWriters = 6;
  constexpr int kPerWriter = 500;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<PeerProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<PeerProcess>(
        kPeer, std::vector<std::string>{"w" + std::to_string(w) + "-", std::to_string(kPerWriter)},
        PeerOptions().PipedOutput(true)));
  }
  for (auto& writer : writers) {
    const ProgramResult result = writer->Finish();
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Parsing in quadratic time took minutes for this; linear work takes seconds, even on a loaded
  // machine under the sanitizers.
  EXPECT_LT(seconds, 120.0);
  RecordProperty("seconds", std::to_string(seconds));
  UniqueKey key = CreateKey(HKEY_CURRENT_USER, u"Software\\Korvo\\RegistryTest", KEY_READ);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kPerWriter; ++i) {
      const std::u16string name = text::Utf8ToUtf16("w" + std::to_string(w) + "-" + std::to_string(i));
      DWORD number = 0xFFFF;
      ASSERT_EQ(QueryDwordValue(key.get(), name, &number), ERROR_SUCCESS) << text::Utf16ToUtf8(name);
      ASSERT_EQ(number, static_cast<DWORD>(i));
    }
  }
}

TEST_F(RegistryTest, PlantedLinksAreNeverFollowed) {
  // The hive file's name, found by a first write.
  { UniqueKey key = CreateKey(HKEY_CURRENT_USER, kTestKey); }
  const std::filesystem::path hive = UserHivePath();
  const std::filesystem::path victim = root_.path() / "victim.txt";
  struct Case {
    const char* what;
    std::filesystem::path planted;
  };
  const Case cases[] = {
      {"the hive", hive},
      {"the hive's lock", hive.string() + ".lock"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::ofstream(victim) << "untouched";
    std::filesystem::remove(test.planted);
    std::filesystem::create_symlink(victim, test.planted);
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &key, nullptr);
    if (key != nullptr) {
      SetDwordValue(key, u"Planted", 1);
      RegCloseKey(key);
    }
    EXPECT_EQ(ReadFileText(victim), "untouched");
    std::filesystem::remove(test.planted);
  }
}

}  // namespace
}  // namespace platform::registry
