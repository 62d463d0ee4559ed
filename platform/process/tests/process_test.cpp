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

// One command line and the words it must split into, in order.
struct SplitCase {
  std::u16string line;
  std::vector<std::u16string> words;
};

TEST(SplitCommandLine, FollowsTheRunTimeRules) {
  // The third to sixth cases hold the subtle rules. Backslashes stay as they are unless a quote
  // follows: a\\b keeps both, \" gives a plain quote, and e\\"f g" becomes e\f g, one backslash
  // with the quote opening a quoted part. A doubled quote inside quotes gives one quote. An empty
  // pair of quotes is still a word, while an empty line has none.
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
  // A name that is nothing but the suffix must not shrink to an empty name and match one.
  EXPECT_FALSE(SameImageName(".exe", ""));
}

class ProcessTest : public ::testing::Test {
 protected:
  // A program of the test's own: a shell script under a name of our choosing.
  fs::path Script(const std::string& name, const std::string& body) {
    // The name may include a subfolder, as in "a/prog", which must exist already because opening
    // the stream creates no folders. The temporary stream closes at the end of its statement,
    // before anything runs the script; Linux refuses to execute a file still open for writing.
    const fs::path path = folder_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // Widens byte by byte, so it is right for ASCII text only.
  static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

  // Declared before folder_, which is initialised from it.
  const korvo::testing::ScopedTempFolder temp_{"korvo-process-", "/tmp"};
  const fs::path folder_ = temp_.path();
};

TEST_F(ProcessTest, RunsInTheWorkingFolderAndGivesTheExitCode) {
  // The relative where.txt lands in folder_ only if the child really got that working folder, and
  // the bar shows where the first argument ends.
  const fs::path program = Script("writer", "pwd > where.txt; echo \"$1|$2\" >> where.txt; exit 7");
  auto process = Start(Wide("\"" + program.string() + ".exe\" \"two words\" x"), Wide(folder_.string()), Show::kHidden);
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(process->Wait(30000), WAIT_OBJECT_0);
  EXPECT_EQ(process->ExitCode(), 7u);
  std::ifstream written(folder_ / "where.txt");
  std::string where, arguments;
  std::getline(written, where);
  std::getline(written, arguments);
  // The shell may print the path with links resolved, so the expected folder is resolved too.
  EXPECT_EQ(fs::path(where), fs::canonical(folder_));
  EXPECT_EQ(arguments, "two words|x");
}

TEST_F(ProcessTest, WaitTimesOutWhileItRunsAndAKillByImageNameEndsIt) {
  // The loop never ends by itself, so only the kill below can end the wait. The name's 19
  // characters exceed the 15 Linux keeps as a process's short name, so a match needs the full name
  // from elsewhere.
  const fs::path program = Script("korvo_sleeper_probe", "while :; do sleep 0.05; done");
  auto process = Start(Wide(program.string()), u"", Show::kHidden);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->Wait(50), WAIT_TIMEOUT);
  EXPECT_EQ(process->ExitCode(), 259u);
  bool seen = false;
  // Looks up to 200 times, 10 ms apart, so about two seconds are allowed for the script to show up
  // under its name.
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = IsImageRunning("korvo_sleeper_probe.exe");
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(KillByImageName("KORVO_SLEEPER_PROBE.EXE"), 1);
  ASSERT_EQ(process->Wait(30000), WAIT_OBJECT_0);
  // SIGKILL is 9, so this is 137.
  EXPECT_EQ(process->ExitCode(), 128u + SIGKILL);
  EXPECT_FALSE(IsImageRunning("korvo_sleeper_probe.exe"));
}

TEST_F(ProcessTest, FindsAProgramOnThePathWithoutRegardToCase) {
  const fs::path program = Script("korvo_case_probe", "exit 3");
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (folder_.string() + ":" + oldPath).c_str(), 1);
  // The answer carries the file's own spelling, not the one asked for.
  EXPECT_EQ(ProgramForImage(u"Korvo_Case_Probe.EXE"), program.string());
  auto process = Start(u"KORVO_CASE_PROBE /F", u"", Show::kHidden);
  // Put back before the first ASSERT, which would leave the test early with PATH still changed.
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(process->Wait(30000), WAIT_OBJECT_0);
  EXPECT_EQ(process->ExitCode(), 3u);
}

// The test's current folder for as long as it lives (the program's own folder afterwards).
class ScopedCurrentFolder {
 public:
  // The old folder is read in the initialiser, before the body changes it.
  explicit ScopedCurrentFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedCurrentFolder() { fs::current_path(previous_); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  fs::path previous_;
};

// A relative program is the caller's, whatever working folder the child gets, as on Windows.
TEST_F(ProcessTest, RelativeProgramIsFoundFromTheCallersFolder) {
  const fs::path journal = folder_ / "journal.txt";
  // Both folders hold a prog that writes its folder's name, so a lookup from the child's folder
  // would run and write "b" instead of merely failing.
  for (const char* name : {"a", "b"}) {
    fs::create_directory(folder_ / name);
    Script(std::string(name) + "/prog", std::string("echo ") + name + " >> " + journal.string());
  }
  std::unique_ptr<Process> process;
  {
    const ScopedCurrentFolder inA(folder_ / "a");
    process = Start(u".\\prog.exe", Wide((folder_ / "b").string()), Show::kHidden);
  }
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(process->Wait(30000), WAIT_OBJECT_0);
  std::ifstream written(journal);
  std::string ran;
  std::getline(written, ran);
  EXPECT_EQ(ran, "a");
}

// A bare name found neither beside the program nor on PATH is not started from the working
// folder, where anyone who may write it could have planted it; nor do PATH entries that stand for
// that folder (empty or relative ones) find it.
TEST_F(ProcessTest, BareNameIsNeverTakenFromTheWorkingFolder) {
  Script("korvo_planted_probe", "exit 0");
  fs::create_directory(folder_ / "bin");
  Script("bin/korvo_planted_probe", "exit 0");
  const ScopedCurrentFolder inFolder(folder_);
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // The plain PATH checks that there is no fallback to the current folder. The others name it as
  // ".", as an empty first or last entry, or reach the second copy through the relative "bin".
  for (const std::string& path : {oldPath, ".:" + oldPath, ":" + oldPath, oldPath + ":", "bin:" + oldPath}) {
    SCOPED_TRACE(path);
    const korvo::testing::ScopedEnv variable("PATH", path.c_str());
    EXPECT_EQ(ProgramForImage(u"korvo_planted_probe.exe"), "");
    EXPECT_EQ(Start(u"korvo_planted_probe.exe", u"", Show::kHidden), nullptr);
    EXPECT_EQ(error::GetLastError(), 2u);
    EXPECT_EQ(Start(u"korvo_planted_probe.exe", Wide(folder_.string()), Show::kHidden), nullptr);
    EXPECT_EQ(error::GetLastError(), 2u);
  }
}

TEST_F(ProcessTest, RefusesAMissingProgramOrFolder) {
  EXPECT_EQ(Start(Wide((folder_ / "nothing.exe").string()), u"", Show::kHidden), nullptr);
  EXPECT_EQ(error::GetLastError(), 2u);
  const fs::path program = Script("ok", "exit 0");
  // The program exists here, so 267 can only be about the folder.
  EXPECT_EQ(Start(Wide(program.string()), Wide((folder_ / "no-folder").string()), Show::kHidden), nullptr);
  EXPECT_EQ(error::GetLastError(), 267u);
  // Blanks alone give no first word, hence no program to start.
  EXPECT_EQ(Start(u"   ", u"", Show::kHidden), nullptr);
}

}  // namespace
}  // namespace platform::process
