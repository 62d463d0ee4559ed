// Command-line splitting, starting programs by image name, waiting, exit codes, and finding and
// ending programs by image name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/error/last_error.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/sync/wait.h"
#include "testing/stand_in_root.h"

namespace platform::process {
namespace {

namespace fs = std::filesystem;

struct SplitCase {
  std::u16string line;
  std::vector<std::u16string> words;
};

TEST(SplitCommandLine, FollowsTheRunTimeRules) {
  const SplitCase cases[] = {
      {u"taskkill /IM USBPcapCMD.exe /F", {u"taskkill", u"/IM", u"USBPcapCMD.exe", u"/F"}},
      {u"  a\t b  ", {u"a", u"b"}},
      {u"\"C:\\Program Files\\oCam\\oCam.exe\" -x", {u"C:\\Program Files\\oCam\\oCam.exe", u"-x"}},
      {u"a\\\\b \"c\\\"d\" e\\\\\"f g\"", {u"a\\\\b", u"c\"d", u"e\\f g"}},
      {u"\"\" x", {u"", u"x"}},
      {u"\"a \"\"b\"\" c\"", {u"a \"b\" c"}},
      {u"", {}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words);
}

TEST(ImageNames, CompareWithoutCaseAndExe) {
  EXPECT_TRUE(SameImageName("USBPcapCMD.exe", "usbpcapcmd"));
  EXPECT_TRUE(SameImageName("bdcam.EXE", "bdcam.exe"));
  EXPECT_FALSE(SameImageName("bdcam.exe", "bdcam2.exe"));
  EXPECT_FALSE(SameImageName(".exe", ""));
}

class ProcessTest : public ::testing::Test {
 protected:
  // A program of the test's own: a shell script under a name of our choosing.
  fs::path Script(const std::string& name, const std::string& body) {
    const fs::path path = folder_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

  const korvo::testing::ScopedTempFolder temp_{"korvo-process-", "/tmp"};
  const fs::path folder_ = temp_.path();
};

TEST_F(ProcessTest, RunsInTheWorkingFolderAndGivesTheExitCode) {
  const fs::path program = Script("writer", "pwd > where.txt; echo \"$1|$2\" >> where.txt; exit 7");
  auto process = Start(Wide("\"" + program.string() + ".exe\" \"two words\" x"), Wide(folder_.string()), Show::kHidden);
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(process->Wait(30000), WAIT_OBJECT_0);
  EXPECT_EQ(process->ExitCode(), 7u);
  std::ifstream written(folder_ / "where.txt");
  std::string where, arguments;
  std::getline(written, where);
  std::getline(written, arguments);
  EXPECT_EQ(fs::path(where), fs::canonical(folder_));
  EXPECT_EQ(arguments, "two words|x");
}

TEST_F(ProcessTest, WaitTimesOutWhileItRunsAndAKillByImageNameEndsIt) {
  const fs::path program = Script("korvo_sleeper_probe", "while :; do sleep 0.05; done");
  auto process = Start(Wide(program.string()), u"", Show::kHidden);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->Wait(50), WAIT_TIMEOUT);
  EXPECT_EQ(process->ExitCode(), 259u);
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = IsImageRunning("korvo_sleeper_probe.exe");
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(KillByImageName("KORVO_SLEEPER_PROBE.EXE"), 1);
  ASSERT_EQ(process->Wait(30000), WAIT_OBJECT_0);
  EXPECT_EQ(process->ExitCode(), 128u + SIGKILL);
  EXPECT_FALSE(IsImageRunning("korvo_sleeper_probe.exe"));
}

TEST_F(ProcessTest, FindsAProgramOnThePathWithoutRegardToCase) {
  const fs::path program = Script("korvo_case_probe", "exit 3");
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (folder_.string() + ":" + oldPath).c_str(), 1);
  EXPECT_EQ(ProgramForImage(u"Korvo_Case_Probe.EXE"), program.string());
  auto process = Start(u"KORVO_CASE_PROBE /F", u"", Show::kHidden);
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(process->Wait(30000), WAIT_OBJECT_0);
  EXPECT_EQ(process->ExitCode(), 3u);
}

TEST_F(ProcessTest, RefusesAMissingProgramOrFolder) {
  EXPECT_EQ(Start(Wide((folder_ / "nothing.exe").string()), u"", Show::kHidden), nullptr);
  EXPECT_EQ(error::GetLastError(), 2u);
  const fs::path program = Script("ok", "exit 0");
  EXPECT_EQ(Start(Wide(program.string()), Wide((folder_ / "no-folder").string()), Show::kHidden), nullptr);
  EXPECT_EQ(error::GetLastError(), 267u);
  EXPECT_EQ(Start(u"   ", u"", Show::kHidden), nullptr);
}

}  // namespace
}  // namespace platform::process
