// Files read by name: a FIFO, a device or a folder under the name is refused at once, never read.
#include "platform/fs/input_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testing/stand_in_root.h"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// One kind of entry and the errno expected in each link mode. The loop has already made target as
// a regular file holding "target" when plant runs, so a case may link to it or replace it.
struct InputCase {
  const char* what;
  std::function<void(const stdfs::path& name, const stdfs::path& target)> plant;
  int followed;  // errno when links are followed, 0: read
  int refused;   // errno when links are refused
};

// A FIFO without a writer blocks a plain read-only open, so a ReadInputFile that waited there
// would show up as a hang of this test, not as a failed expectation.
TEST(InputFile, ReadsOnlyARegularFileAndNeverBlocks) {
  const InputCase cases[] = {
      {"a regular file", [](const stdfs::path& name, const stdfs::path&) { std::ofstream(name) << "text"; }, 0, 0},
      {"an empty file", [](const stdfs::path& name, const stdfs::path&) { std::ofstream{name}; }, 0, 0},
      {"missing", [](const stdfs::path&, const stdfs::path&) {}, ENOENT, ENOENT},
      {"a link to a file",
       [](const stdfs::path& name, const stdfs::path& target) { stdfs::create_symlink(target, name); }, 0, ELOOP},
      {"a FIFO no one writes", [](const stdfs::path& name, const stdfs::path&) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); },
       EINVAL, EINVAL},
      {"a link to a FIFO",
       [](const stdfs::path& name, const stdfs::path& target) {
         // The loop has already made target as a regular file, and mkfifo fails with EEXIST on a
         // name in use.
         stdfs::remove(target);
         ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
         stdfs::create_symlink(target, name);
       },
       EINVAL, ELOOP},
      {"a folder", [](const stdfs::path& name, const stdfs::path&) { stdfs::create_directory(name); }, EINVAL, EINVAL},
      {"a device", [](const stdfs::path& name, const stdfs::path&) { stdfs::create_symlink("/dev/zero", name); }, EINVAL,
       ELOOP},
  };
  for (const InputCase& c : cases) {
    for (const InputLinks links : {InputLinks::kFollow, InputLinks::kRefuse}) {
      SCOPED_TRACE(std::string(c.what) + (links == InputLinks::kFollow ? ", links followed" : ", links refused"));
      const korvo::testing::ScopedTempFolder folder("korvo-input-");
      const stdfs::path name = folder.path() / "list.xml";
      const stdfs::path target = folder.path() / "target.xml";
      std::ofstream(target) << "target";
      c.plant(name, target);
      const int expected = links == InputLinks::kFollow ? c.followed : c.refused;
      // Stale text shows that the string is replaced, not appended to: it must end up empty after
      // a refusal and after reading an empty file.
      std::string contents = "stale";
      EXPECT_EQ(ReadInputFile(name, contents, links), expected) << InputFileFailure(expected);
      if (expected == 0) {
        // A link yields the text of its target. The size is asked only of a plain file: 0 bytes
        // must give "", otherwise the case wrote "text".
        EXPECT_EQ(contents, stdfs::is_symlink(name) ? "target" : stdfs::file_size(name) == 0 ? "" : "text");
      } else {
        EXPECT_EQ(contents, "");
      }
    }
  }
}

TEST(InputFile, AFileLargerThanAllowedIsRefused) {
  const korvo::testing::ScopedTempFolder folder("korvo-input-");
  const stdfs::path name = folder.path() / "big.txt";
  std::ofstream(name) << std::string(100, 'x');
  std::string contents;
  // The limit is inclusive: 100 bytes are refused with a limit of 99, leaving contents empty, and
  // read whole with a limit of 100.
  EXPECT_EQ(ReadInputFile(name, contents, InputLinks::kFollow, 99), EFBIG);
  EXPECT_EQ(contents, "");
  EXPECT_EQ(ReadInputFile(name, contents, InputLinks::kFollow, 100), 0);
  EXPECT_EQ(contents.size(), 100u);
  EXPECT_EQ(InputFileFailure(EINVAL), "it is not a regular file");
  EXPECT_EQ(InputFileFailure(ELOOP), "it is a symbolic link");
}

}  // namespace
}  // namespace platform::fs
