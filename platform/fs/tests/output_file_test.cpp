// Log files made in a working folder that others may share: never through a link, never a FIFO.
#include "platform/fs/output_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "testing/stand_in_root.h"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

std::string Read(const stdfs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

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
    for (const OutputAccess access : {OutputAccess::kWrite, OutputAccess::kReadWrite, OutputAccess::kAppend}) {
      SCOPED_TRACE(std::string(c.what) + ", access " + std::to_string(static_cast<int>(access)));
      const korvo::testing::ScopedTempFolder folder("korvo-output-");
      const stdfs::path log = folder.path() / "log.txt";
      const stdfs::path victim = folder.path() / "victim.txt";
      std::ofstream(victim) << "keep";
      c.plant(log, victim);
      const std::string before = stdfs::is_regular_file(log) ? Read(log) : "";
      EXPECT_EQ(OutputFileRefusal(log), c.error == 0 ? "" : OutputFileFailure(c.error));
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
        EXPECT_EQ(Read(log), (access == OutputAccess::kAppend ? before : "") + "new");
      }
      EXPECT_EQ(Read(victim), "keep");
      EXPECT_FALSE(stdfs::exists(victim.string() + ".new"));
    }
  }
  EXPECT_EQ(OutputFileFailure(ELOOP), "it is a symbolic link");
  EXPECT_EQ(OutputFileFailure(EINVAL), "it is not a regular file");
}

}  // namespace
}  // namespace platform::fs
