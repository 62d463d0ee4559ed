// Log files made in a working folder that others may share: never through a link, never a FIFO.
#include "platform/fs/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/fs/tests/other_user.h"
#include "platform/fs/tests/planted_entry.h"
#include "testing/stand_in_root.h"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// Returns the whole content, following links. A file that can't be opened reads as "", the same as
// an empty one. Don't use it on a FIFO, where opening would wait for a writer.
std::string Read(const stdfs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One state of the log's name before it is opened. plant may use victim, which already holds
// "keep" and must still hold it afterwards, whatever the case.
struct OutputCase {
  const char* what;
  std::function<void(const stdfs::path& log, const stdfs::path& victim)> plant;
  int error;  // 0: opened
};

TEST(OutputFile, OpensOnlyARegularFileAndEmptiesItUnlessAppending) {
  const OutputCase cases[] = {
      {"no file yet", [](const stdfs::path&, const stdfs::path&) {}, 0},
      {"a file with content", [](const stdfs::path& log, const stdfs::path&) { std::ofstream(log) << "old"; }, 0},
      {"a link to another file",
       [](const stdfs::path& log, const stdfs::path& victim) { stdfs::create_symlink(victim, log); }, ELOOP},
      {"a link leading nowhere",
       [](const stdfs::path& log, const stdfs::path& victim) { stdfs::create_symlink(victim.string() + ".new", log); },
       ELOOP},
      {"a FIFO", [](const stdfs::path& log, const stdfs::path&) { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }, EINVAL},
      {"a folder", [](const stdfs::path& log, const stdfs::path&) { stdfs::create_directory(log); }, EINVAL},
  };
  for (const OutputCase& c : cases) {
    // Each access mode starts from a newly planted folder, since a successful open changes the
    // entry.
    for (const OutputAccess access : {OutputAccess::kWrite, OutputAccess::kReadWrite, OutputAccess::kAppend}) {
      SCOPED_TRACE(std::string(c.what) + ", access " + std::to_string(static_cast<int>(access)));
      const korvo::testing::ScopedTempFolder folder("korvo-output-");
      const stdfs::path log = folder.path() / "log.txt";
      const stdfs::path victim = folder.path() / "victim.txt";
      std::ofstream(victim) << "keep";
      c.plant(log, victim);
      // Taken before the open, which may empty the file. The type check keeps Read away from the
      // FIFO and the folder.
      const std::string before = stdfs::is_regular_file(log) ? Read(log) : "";
      // Asked before the open, while the entry is still as planted: the refusal text must match
      // the errno that CreateOutputFile then reports.
      EXPECT_EQ(OutputFileRefusal(log), c.error == 0 ? "" : OutputFileFailure(c.error));
      // Cleared so that the value compared below can't be left over from planting or reading.
      errno = 0;
      std::FILE* file = CreateOutputFile(log, access);
      if (c.error != 0) {
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(errno, c.error);
        EXPECT_FALSE(OutputFileFailure(errno).empty());
      } else {
        ASSERT_NE(file, nullptr) << std::strerror(errno);
        EXPECT_EQ(std::fputs("new", file), 1);
        std::fclose(file);
        // With "old" in the file, appending gives "oldnew" and the other two modes give "new".
        // With no file yet, before is empty and all three give "new".
        EXPECT_EQ(Read(log), (access == OutputAccess::kAppend ? before : "") + "new");
      }
      EXPECT_EQ(Read(victim), "keep");
      // An open with O_CREAT that followed the dangling link would create this name.
      EXPECT_FALSE(stdfs::exists(victim.string() + ".new"));
    }
  }
  EXPECT_EQ(OutputFileFailure(ELOOP), "it is a symbolic link");
  EXPECT_EQ(OutputFileFailure(EINVAL), "it is not a regular file");
}

// In a folder shared with others (as /tmp is) another user makes the log's name first: their own
// file, to read what we write, or a FIFO or link. Each is refused untouched, with the reason.
TEST(OutputFile, RefusesWhatAnotherUserMadeFirstInASharedFolder) {
  if (const std::string why = testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const testing::Planted what : testing::kEveryPlant) {
    for (const OutputAccess access : {OutputAccess::kWrite, OutputAccess::kReadWrite, OutputAccess::kAppend}) {
      SCOPED_TRACE(testing::PlantedText(what) + ", access " + std::to_string(static_cast<int>(access)));
      const korvo::testing::ScopedTempFolder folder("korvo-output-");
      stdfs::path shared;
      if (const std::string why = testing::MakeSharedFolder(folder.path(), &shared); !why.empty()) GTEST_SKIP() << why;
      const stdfs::path victim = folder.path() / "victim.txt";
      std::ofstream(victim) << "keep";
      // The planted file has mode 0666, so its permission bits would let anyone write it. The
      // refusal has to come from who owns it.
      ASSERT_TRUE(testing::PlantAsOtherUser(shared, "log.txt", what, victim));
      const stdfs::path log = shared / "log.txt";
      std::string why;
      errno = 0;
      const int fd = OpenOutputFile(log, access, &why);
      // close runs just after an unexpected success, so it can't disturb the errno of a refusal
      // checked below.
      if (fd >= 0) ::close(fd);
      EXPECT_LT(fd, 0);
      // The reason depends on the entry: EPERM for a regular file with the wrong owner, EINVAL for
      // a FIFO, ELOOP for both kinds of link.
      EXPECT_EQ(errno, what == testing::Planted::kFile ? EPERM : what == testing::Planted::kFifo ? EINVAL : ELOOP);
      EXPECT_EQ(OutputFileRefusal(log), why);
      // The content is compared for the plain file alone: reading the FIFO would block, and the
      // links are covered by the checks on victim below.
      if (what == testing::Planted::kFile) {
        EXPECT_NE(why.find("belongs to uid " + std::to_string(testing::kOtherUser)), std::string::npos) << why;
        EXPECT_EQ(Read(log), testing::kPlantedContent);
      }
      EXPECT_EQ(Read(victim), "keep");
      EXPECT_FALSE(stdfs::exists(victim.string() + ".new"));
    }
  }
}

// What the user may write there: a new name, a file of their own; a second name (hard link) of
// one of their files is refused, as writing it would change the other. Where only the user may
// change the folder, whatever lies there is theirs to write.
TEST(OutputFile, TakesInASharedFolderOnlyTheUsersOwnSingleNamedFile) {
  // Root is needed here for the reachability check in MakeSharedFolder and for the chown further
  // down.
  if (const std::string why = testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const korvo::testing::ScopedTempFolder folder("korvo-output-");
  stdfs::path shared;
  if (const std::string why = testing::MakeSharedFolder(folder.path(), &shared); !why.empty()) GTEST_SKIP() << why;
  const stdfs::path own = shared / "own.txt";
  std::ofstream(own) << "old";
  // The user's own file with one name is accepted even in the shared folder, and kWrite empties
  // it: "old" becomes "".
  std::FILE* file = CreateOutputFile(own, OutputAccess::kWrite);
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  std::fclose(file);
  EXPECT_EQ(Read(own), "");

  const stdfs::path precious = folder.path() / "precious.txt";
  std::ofstream(precious) << "keep";
  // Both names now lead to one inode with a link count of 2, which is where the "2 names" in the
  // reason comes from. The second name lies in the shared folder, the first outside it.
  stdfs::create_hard_link(precious, shared / "second.txt");
  std::string why;
  EXPECT_LT(OpenOutputFile(shared / "second.txt", OutputAccess::kWrite, &why), 0);
  EXPECT_EQ(errno, EPERM);
  EXPECT_NE(why.find("2 names"), std::string::npos) << why;
  EXPECT_EQ(Read(precious), "keep");

  // This file lies in the parent folder, not in shared. MakeSharedFolder left the parent at mode
  // 0711, so others can pass through it but not add or swap entries, and a file owned by uid 65534
  // is accepted.
  const stdfs::path theirs = folder.path() / "theirs.txt";
  std::ofstream(theirs) << "old";
  ASSERT_EQ(::chown(theirs.c_str(), testing::kOtherUser, testing::kOtherGroup), 0);
  file = CreateOutputFile(theirs, OutputAccess::kAppend);
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  std::fclose(file);
}

}  // namespace
}  // namespace platform::fs
