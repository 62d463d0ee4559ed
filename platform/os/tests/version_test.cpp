/*
 * Checks GetVersionEx against a temporary root: the default with no version file, then files that
 * parse, then the error paths. Cases overwrite os/version and query again, which works because the
 * version is read from disk on every call.
 */
#include "platform/os/version.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/error/last_error.h"
#include "testing/stand_in_root.h"

namespace platform::os {
namespace {

class VersionTest : public ::testing::Test {
 protected:
  void SetVersionFile(const char* content) {
    std::filesystem::create_directories(root_.path() / "os");
    std::ofstream(root_.path() / "os" / "version") << content;
  }
  korvo::testing::ScopedTempRoot root_;
};

// Sets the size field first, since GetVersionEx refuses a structure whose size does not match.
OSVERSIONINFO Query() {
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof info;
  EXPECT_EQ(GetVersionEx(&info), 1);
  return info;
}

TEST_F(VersionTest, Windows8UnlessTheRootSaysOtherwise) {
  OSVERSIONINFO info = Query();
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 2u);
  EXPECT_EQ(info.dwBuildNumber, 9200u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);

  struct Case {
    const char* file;
    DWORD major, minor, build;
  };
  // The first case leaves the build out and gets 7601 for 6.1; the others state it, and the last
  // has spaces to trim.
  const Case cases[] = {{"6.1\n", 6, 1, 7601}, {"6.1.7600", 6, 1, 7600}, {" 10.0.19045 ", 10, 0, 19045}};
  for (const Case& test : cases) {
    SetVersionFile(test.file);
    info = Query();
    EXPECT_EQ(info.dwMajorVersion, test.major) << test.file;
    EXPECT_EQ(info.dwMinorVersion, test.minor) << test.file;
    EXPECT_EQ(info.dwBuildNumber, test.build) << test.file;
  }
}

TEST_F(VersionTest, FailuresSetTheLastError) {
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = 12;
  EXPECT_EQ(GetVersionEx(&info), 0);
  EXPECT_EQ(error::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetVersionEx(nullptr), 0);
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER);
  // In order: no dot, an empty minor, a build that is not a number, and an empty file.
  for (const char* bad : {"seven", "6.", "6.1.x", ""}) {
    SetVersionFile(bad);
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_EQ(GetVersionEx(&info), 0) << bad;
    EXPECT_EQ(error::GetLastError(), ERROR_INVALID_DATA) << bad;
  }
}

}  // namespace
}  // namespace platform::os
