#include "platform/fs/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testing/stand_in_root.h"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;
using korvo::testing::ScopedEnv;
using korvo::testing::ScopedTempRoot;

// The parent folder must exist already, as opening a stream creates no folders.
void Touch(const stdfs::path& file) { std::ofstream(file) << "x"; }

// A folder with mixed-case entries:
//   Data/Logs/Trace.TXT, Data/config.ini, Same, same/
class ToNativePathTest : public ::testing::Test {
 protected:
  // Same and same differ in case alone, one a file and the other a folder, so the fixture needs a
  // file system that tells case apart.
  void SetUp() override {
    base_ = root_.path().string();
    stdfs::create_directories(root_.path() / "Data" / "Logs");
    Touch(root_.path() / "Data" / "Logs" / "Trace.TXT");
    Touch(root_.path() / "Data" / "config.ini");
    Touch(root_.path() / "Same");
    stdfs::create_directory(root_.path() / "same");
  }

  // The test folder written the Windows way, with backslashes.
  std::string WindowsBase() const {
    // For example, /tmp/a becomes \tmp\a.
    std::string windows = base_;
    for (char& unit : windows) {
      if (unit == '/') {
        unit = '\\';
      }
    }
    return windows;
  }

  ScopedTempRoot root_;
  // The root in native form: the start of each absolute expected path and the source for
  // WindowsBase.
  std::string base_;
};

TEST_F(ToNativePathTest, ConvertsSeparatorsAndFindsComponentsIgnoringCase) {
  const struct {
    const char* windows;  // below the test folder
    const char* native;
  } cases[] = {
      {"\\Data\\Logs\\Trace.TXT", "/Data/Logs/Trace.TXT"},  // exact
      {"\\data\\LOGS\\trace.txt", "/Data/Logs/Trace.TXT"},  // every component looked up
      {"\\DATA\\Config.INI", "/Data/config.ini"},
      {"\\data\\missing\\Sub\\x.txt", "/Data/missing/Sub/x.txt"},    // kept as written below a miss
      {"\\data\\\\\\logs\\\\", "/Data/Logs"},                        // repeated and trailing separators
      {"/data/logs/", "/Data/Logs"},                                 // forward slashes too
      {"\\data\\.\\logs", "/Data/./Logs"},                           // "." kept
      {"\\data\\logs\\..\\CONFIG.ini", "/Data/Logs/../config.ini"},  // ".." kept, resolved through
      {"\\Same", "/Same"},                                           // an exact entry wins over a case twin
      {"\\same", "/same"},
      {"\\new.txt", "/new.txt"},  // nothing matches: as written
  };
  for (const auto& c : cases) {
    // Path equality compares components without normalising, so a kept "." or ".." counts, and so
    // does a trailing separator. A doubled separator inside the path would go unnoticed.
    EXPECT_EQ(ToNativePath(WindowsBase() + c.windows), stdfs::path(base_ + c.native)) << c.windows;
  }
}

TEST_F(ToNativePathTest, WideTextConvertsLikeUtf8) {
  std::u16string wide(base_.begin(), base_.end());  // the temporary folder's name is ASCII
  wide += u"\\DATA\\logs\\trace.txt";
  EXPECT_EQ(ToNativePath(wide), stdfs::path(base_ + "/Data/Logs/Trace.TXT"));
}

TEST_F(ToNativePathTest, DotPathsAreRelativeToTheWorkingDirectory) {
  // Relative paths are looked up from the working directory. The checks that follow are EXPECTs,
  // so a failed one still reaches the line that restores it; an ASSERT would return early and
  // leave later tests in the wrong folder.
  const stdfs::path previous = stdfs::current_path();
  stdfs::current_path(root_.path());
  const struct {
    const char* windows;
    const char* native;
  } cases[] = {
      {".\\data\\CONFIG.INI", "./Data/config.ini"},
      {"data\\logs", "Data/Logs"},
      {".\\", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToNativePath(c.windows), stdfs::path(c.native)) << c.windows;
  }
  stdfs::current_path(previous);
}

TEST(ToNativePath, RootStaysRoot) {
  // Dropping trailing separators must stop at the root: a text of separators alone gives "/", not
  // an empty path.
  EXPECT_EQ(ToNativePath("\\"), stdfs::path("/"));
  EXPECT_EQ(ToNativePath("\\\\"), stdfs::path("/"));
}

// The Windows form of a folder, and back: a drive folder below the working directory is written
// as the drive's path, any other from the root; ToNativePath finds each one again.
TEST(ToWindowsPath, IsTheTextToNativePathTurnsBackIntoThePath) {
  ScopedTempRoot root;
  const stdfs::path previous = stdfs::current_path();
  // The folders are named as drives on purpose: "c:" and "D:" right below the working directory
  // count as drives, while "x:" one level deeper and the two-letter "cd:" do not.
  stdfs::create_directories(root.path() / "c:" / "Program Files");
  stdfs::create_directories(root.path() / "D:" / "logs");
  stdfs::create_directories(root.path() / "out" / "x:");
  stdfs::create_directories(root.path() / "cd:");
  stdfs::current_path(root.path());
  std::string base;
  // relative_path leaves out the leading "/", and each component then brings its own backslash:
  // /tmp/r becomes \tmp\r.
  for (const stdfs::path& component : root.path().relative_path()) base += "\\" + component.string();
  const struct {
    stdfs::path native;
    std::string windows;
  } cases[] = {
      {root.path() / "c:" / "Program Files", "c:\\Program Files"},
      {root.path() / "D:" / "logs" / "", "D:\\logs"},  // a trailing separator
      {root.path() / "c:", "c:\\"},                    // the drive's root
      {"c:/Program Files", "c:\\Program Files"},        // relative to the working directory
      {root.path() / "out" / ".." / "c:", "c:\\"},      // ".." resolved as written
      {root.path() / "out" / "x:", base + "\\out\\x:"},  // a drive only right below the working directory
      {root.path() / "cd:", base + "\\cd:"},             // not a drive
      {root.path() / "out", base + "\\out"},
      {root.path(), base},
      {"/", "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native.string());
    const std::u16string windows = ToWindowsPath(c.native);
    EXPECT_EQ(windows, std::u16string(c.windows.begin(), c.windows.end()));
    // Compared by file identity, not by text, because the way back may be spelled differently:
    // out/../c: returns without the "..". The drive forms resolve through the working directory,
    // so it must stay at root until the loop ends.
    EXPECT_TRUE(stdfs::equivalent(ToNativePath(windows), c.native)) << ToNativePath(windows);
  }
  stdfs::current_path(previous);
}

// The account name of the effective user, which names the folder below Users. USER is consulted
// when the account database has no entry for that uid.
std::string LoginName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : ::getenv("USER");
}

TEST(RootFolder, IsKorvoRootAndIsCreated) {
  ScopedTempRoot temp;
  // Neither nested nor root exists yet, so RootFolder has to create more than one level.
  const stdfs::path root = temp.path() / "nested" / "root";
  ScopedEnv env("KORVO_ROOT", root.c_str());
  EXPECT_EQ(RootFolder(), root);
  EXPECT_TRUE(stdfs::is_directory(root));
}

TEST(RootFolder, DefaultsToDotKorvoInHome) {
  ScopedTempRoot temp;
  ScopedEnv home("HOME", temp.path().c_str());
  // Without a value for KORVO_ROOT the folder is derived from HOME, set just above to a temporary
  // folder so that the real home stays untouched.
  ScopedEnv root("KORVO_ROOT", nullptr);
  EXPECT_EQ(RootFolder(), temp.path() / ".korvo");
  EXPECT_TRUE(stdfs::is_directory(temp.path() / ".korvo"));
}

TEST(KnownFolderPath, LiesUnderTheRootAndIsCreated) {
  ScopedTempRoot root;
  const stdfs::path user = root.path() / "Users" / LoginName();
  const struct {
    KnownFolder folder;
    stdfs::path expected;
  } cases[] = {
      {KnownFolder::kRoamingAppData, user / "AppData/Roaming"},
      {KnownFolder::kLocalAppData, user / "AppData/Local"},
      {KnownFolder::kCommonAppData, root.path() / "ProgramData"},
      {KnownFolder::kDocuments, user / "Documents"},
      {KnownFolder::kDesktop, user / "Desktop"},
      {KnownFolder::kTemp, user / "AppData/Local/Temp"},
      {KnownFolder::kProgramFiles, root.path() / "Program Files"},
      {KnownFolder::kWindows, root.path() / "Windows"},
      {KnownFolder::kSystem, root.path() / "Windows/System32"},
  };
  for (const auto& c : cases) {
    // The call comes first because it is what creates the folder checked on the next line.
    EXPECT_EQ(KnownFolderPath(c.folder), c.expected);
    EXPECT_TRUE(stdfs::is_directory(c.expected)) << c.expected;
  }
}

TEST(CreateUniqueTempFolder, MakesNewEmptyFoldersUnderTemp) {
  ScopedTempRoot root;
  const stdfs::path first = CreateUniqueTempFolder("korvo-");
  const stdfs::path second = CreateUniqueTempFolder("korvo-");
  // The checks below take the paths apart, which would say nothing useful about an empty one, so
  // the test stops here.
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  for (const stdfs::path& folder : {first, second}) {
    EXPECT_EQ(folder.parent_path(), KnownFolderPath(KnownFolder::kTemp));
    // rfind with position 0 tests for a prefix: it gives 0 when the name starts with "korvo-" and
    // npos otherwise.
    EXPECT_EQ(folder.filename().string().rfind("korvo-", 0), 0u) << folder;
    EXPECT_TRUE(stdfs::is_directory(folder));
    EXPECT_TRUE(stdfs::is_empty(folder));
  }
}

TEST(ProgramPath, IsThisTestProgram) {
  // Tied to the name of the test binary: renaming that target means changing this text too.
  EXPECT_EQ(ProgramPath().filename(), "platform_fs_tests");
  EXPECT_TRUE(stdfs::exists(ProgramPath()));
  EXPECT_EQ(ProgramFolder(), ProgramPath().parent_path());
}

}  // namespace
}  // namespace platform::fs
