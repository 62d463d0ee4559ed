// The stand-in root and its folders are refused when another user could change them, and made
// so that nobody else can.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>
#include <string>

#include "platform/fs/checked_folder.h"
#include "platform/fs/paths.h"
#include "platform/fs/tests/other_user.h"
#include "testing/stand_in_root.h"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// The refusal's text, or "" when the folder was accepted.
std::string Refusal(const std::function<void()>& use) {
  try {
    use();
    return "";
  } catch (const UnsafeFolderError& refusal) {
    return refusal.what();
  }
}

class StandInRootTest : public ::testing::Test {
 protected:
  void SetUp() override { place_ = root_.path() / "place"; }
  korvo::testing::ScopedTempRoot root_;  // the folder the cases make their roots in
  stdfs::path place_;
};

TEST_F(StandInRootTest, MadeOwnerOnlyWithEveryFolderBelow) {
  const korvo::testing::ScopedEnv env("KORVO_ROOT", (place_ / "root").c_str());
  const stdfs::path temp = KnownFolderPath(KnownFolder::kTemp);
  for (stdfs::path at = temp; at != place_; at = at.parent_path()) {
    struct stat info {};
    ASSERT_EQ(::lstat(at.c_str(), &info), 0) << at;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << at;
    EXPECT_EQ(info.st_uid, ::geteuid()) << at;
  }
}

TEST_F(StandInRootTest, FoldersOthersCouldChangeAreRefusedByName) {
  struct Case {
    const char* what;
    std::function<void(const stdfs::path& root)> prepare;
    const char* refused;  // the folder below the root named in the refusal ("" for the root)
    const char* why;      // part of the reason; null when the root must be accepted
  };
  const auto makeRoot = [](const stdfs::path& root, mode_t mode) {
    stdfs::create_directories(root);
    ::chmod(root.c_str(), mode);
  };
  const Case cases[] = {
      {"root is a link", [](const stdfs::path& root) {
         stdfs::create_directories(root.parent_path() / "elsewhere");
         stdfs::create_directory_symlink(root.parent_path() / "elsewhere", root);
       }, "", "symbolic link"},
      {"root open to all", [&](const stdfs::path& root) { makeRoot(root, 0777); }, "", "writable by group or others"},
      {"root writable by its group", [&](const stdfs::path& root) { makeRoot(root, 0770); }, "",
       "writable by group or others"},
      {"root of another user", [&](const stdfs::path& root) {
         makeRoot(root, 0700);
         ASSERT_EQ(::chown(root.c_str(), testing::kOtherUser, testing::kOtherGroup), 0);
       }, "", "owned by uid 65534"},
      {"sub-folder is a link", [&](const stdfs::path& root) {
         makeRoot(root, 0700);
         stdfs::create_directory_symlink("/tmp", root / "registry");
       }, "registry", "symbolic link"},
      {"sub-folder open to all", [&](const stdfs::path& root) {
         makeRoot(root / "registry", 0700);
         ::chmod((root / "registry").c_str(), 01777);
       }, "registry", "writable by group or others"},
      {"readable by others is fine", [&](const stdfs::path& root) {
         makeRoot(root / "registry", 0755);
         ::chmod(root.c_str(), 0755);
       }, "", nullptr},
  };
  int round = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    if (std::string(test.what) == "root of another user" && ::geteuid() != 0) continue;  // chown needs root
    const stdfs::path root = place_ / std::to_string(round++) / "root";
    stdfs::create_directories(root.parent_path());
    test.prepare(root);
    const korvo::testing::ScopedEnv env("KORVO_ROOT", root.c_str());
    const std::string refusal = Refusal([] { StandInFolder("registry"); });
    if (test.why == nullptr) {
      EXPECT_EQ(refusal, "");
      continue;
    }
    const stdfs::path named = std::string(test.refused).empty() ? root : root / test.refused;
    EXPECT_NE(refusal.find(named.string() + ":"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(test.why), std::string::npos) << refusal;
    // A fault of the root itself stops every use; one below it only the uses of that folder.
    EXPECT_EQ(Refusal([] { RootFolder(); }).empty(), !std::string(test.refused).empty());
  }
}

// Processes that start together on a fresh root all make its folders: one that finds a folder
// missing and then made by another in the same moment uses it.
TEST_F(StandInRootTest, FoldersMadeByOthersAtTheSameMomentAreUsed) {
  constexpr int kMakers = 8;
  for (int round = 0; round < 100; ++round) {
    const stdfs::path top = place_ / std::to_string(round);
    std::atomic<int> ready{0};
    std::vector<std::string> refusals(kMakers);
    std::vector<std::thread> makers;
    for (int m = 0; m < kMakers; ++m) {
      makers.emplace_back([&, m] {
        ready.fetch_add(1);
        while (ready.load() < kMakers) std::this_thread::yield();
        refusals[m] = Refusal([&] { CheckedFolder::Open(top, "Users/someone/AppData/Roaming"); });
      });
    }
    for (std::thread& maker : makers) maker.join();
    for (const std::string& refusal : refusals) ASSERT_EQ(refusal, "") << "round " << round;
  }
}

TEST_F(StandInRootTest, ARootAnotherUserMadeFirstIsRefused) {
  if (const std::string why = testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  // The other user plants the root in a folder anyone may write, before the real user runs.
  stdfs::create_directories(place_);
  ASSERT_EQ(::chmod(root_.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(place_.c_str(), 01777), 0);
  const std::string root = (place_ / "korvo").string();
  ASSERT_EQ(testing::RunAsOtherUser([&] { return ::mkdir(root.c_str(), 0700) == 0 ? 0 : 1; }), 0);
  const korvo::testing::ScopedEnv env("KORVO_ROOT", root.c_str());
  const std::string refusal = Refusal([] { RootFolder(); });
  EXPECT_NE(refusal.find(root + ": it is owned by uid 65534"), std::string::npos) << refusal;
}

}  // namespace
}  // namespace platform::fs
