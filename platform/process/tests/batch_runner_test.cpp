// The batch runner: each line form read from its bytes, and whole batches run without a shell.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/fs/paths.h"
#include "platform/fs/tests/other_user.h"
#include "platform/fs/tests/other_user_peer.h"
#include "platform/fs/tests/planted_entry.h"
#include "platform/process/batch_line.h"
#include "platform/process/batch_runner.h"
#include "platform/sync/wait.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace platform::process {
namespace {

namespace stdfs = std::filesystem;

struct LineCase {
  std::string line;
  BatchVerb verb;
  std::vector<std::string> words;
  std::string output = "";
  bool append = false;
};

TEST(ParseBatchLine, ReadsEachForm) {
  const LineCase cases[] = {
      {"", BatchVerb::kEmpty, {}},
      {"   \r", BatchVerb::kEmpty, {}},
      {"logman stop -n usbtrace\r", BatchVerb::kRun, {"logman", "stop", "-n", "usbtrace"}},
      {"tracelog.exe -f \"c:\\logs\\a b\\OSLog\\x\"\\wmbclv.etl",
       BatchVerb::kRun,
       {"tracelog.exe", "-f", "c:\\logs\\a b\\OSLog\\x\\wmbclv.etl"}},
      {"\"c:\\Program Files\\USBPcap\\USBPcapCMD.exe\" -d \\\\.\\USBPcap1",
       BatchVerb::kRun,
       {"c:\\Program Files\\USBPcap\\USBPcapCMD.exe", "-d", "\\\\.\\USBPcap1"}},
      {"ipconfig /all > \"c:\\l\"\\n.txt", BatchVerb::kRun, {"ipconfig", "/all"}, "c:\\l\\n.txt", false},
      {"netsh m s i >>out.txt", BatchVerb::kRun, {"netsh", "m", "s", "i"}, "out.txt", true},
      {"echo \">\" a", BatchVerb::kRun, {"echo", ">", "a"}},
      {"cd \"c:\\logs\\a b\"", BatchVerb::kCd, {"c:\\logs\\a b"}},
      {"CD /d x", BatchVerb::kCd, {"x"}},
      {"start \"\" \"c:\\logs\\x\"", BatchVerb::kStart, {"c:\\logs\\x"}},
      {"start tool -a", BatchVerb::kStart, {"tool", "-a"}},
      {"7z.exe a x.zip x -p%KORVO_ZIP_PASSWORD%", BatchVerb::kRun, {"7z.exe", "a", "x.zip", "x", "-p%KORVO_ZIP_PASSWORD%"}},
      {"rem a note", BatchVerb::kEmpty, {}},
      {"a | b", BatchVerb::kUnsupported, {}},
      {"a && b", BatchVerb::kUnsupported, {}},
      {"a < in", BatchVerb::kUnsupported, {}},
      {"logman -p X (Default,Power)", BatchVerb::kRun, {"logman", "-p", "X", "(Default,Power)"}},
      {"a ^& b", BatchVerb::kUnsupported, {}},
      {"@echo off", BatchVerb::kUnsupported, {}},
      {"a \"open", BatchVerb::kUnsupported, {}},
      {"a >", BatchVerb::kUnsupported, {}},
      {"a > x > y", BatchVerb::kUnsupported, {}},
      {"cd a b", BatchVerb::kUnsupported, {}},
      {"if not exist a b", BatchVerb::kUnsupported, {}},
      {"if exist a b | c", BatchVerb::kUnsupported, {}},
      {"> x", BatchVerb::kUnsupported, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const BatchLine line = ParseBatchLine(c.line);
    EXPECT_EQ(line.verb, c.verb);
    if (c.verb == BatchVerb::kUnsupported) {
      EXPECT_FALSE(line.reason.empty());
      continue;
    }
    EXPECT_EQ(line.words, c.words);
    EXPECT_EQ(line.output, c.output);
    EXPECT_EQ(line.appendOutput, c.append);
  }
}

TEST(ParseBatchLine, IfExistCarriesItsCommand) {
  const BatchLine line = ParseBatchLine("if exist \"a b\\c\" tool x >> log.txt");
  ASSERT_EQ(line.verb, BatchVerb::kIfExist);
  EXPECT_EQ(line.words, std::vector<std::string>{"a b\\c"});
  ASSERT_EQ(line.then.size(), 1u);
  EXPECT_EQ(line.then[0].verb, BatchVerb::kRun);
  EXPECT_EQ(line.then[0].words, (std::vector<std::string>{"tool", "x"}));
  EXPECT_EQ(line.then[0].output, "log.txt");
}

class BatchRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_ = folder_ / "journal.txt";
    marker_ = folder_ / "shell-was-started";
    // Any shell looked up on PATH leaves a mark and fails.
    stdfs::create_directory(folder_ / "path");
    const stdfs::path sh = folder_ / "path" / "sh";
    std::ofstream(sh) << "#!/usr/bin/touch " << marker_.string() << "\n";
    stdfs::permissions(sh, stdfs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    path_.emplace("PATH", (folder_ / "path").string() + ":" + oldPath);
    journalVariable_.emplace("BATCH_PROBE_JOURNAL", journal_.string());
    stdfs::create_directories(folder_ / "work" / "sub folder");
    stdfs::create_directories(folder_ / "work" / "my tools");
    stdfs::copy_file(fs::ProgramFolder() / "batch_probe", folder_ / "work" / "my tools" / "probe2");
  }
  std::string Read(const stdfs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  const korvo::testing::ScopedTempFolder temp_{"korvo-batch-", "/tmp"};
  const stdfs::path folder_ = temp_.path();
  stdfs::path journal_;
  stdfs::path marker_;
  std::optional<korvo::testing::ScopedEnv> path_;  // both put back however the test ends
  std::optional<korvo::testing::ScopedEnv> journalVariable_;
};

TEST_F(BatchRunnerTest, RunsEachFormInOrderWithoutAShell) {
  const std::string batch =
      "batch_probe.exe first \"a b\"\r\n"
      "batch_probe second > \"sub folder\"\\out.txt\r\n"
      "batch_probe third >> \"sub folder\"\\out.txt\r\n"
      "cd \"sub folder\"\r\n"
      "batch_probe inside\r\n"
      "cd ..\r\n"
      "if exist \"sub folder\\out.txt\" batch_probe exists\r\n"
      "if exist nothing.txt batch_probe missing\r\n"
      "\"my tools\\probe2.exe\" quoted\r\n"
      "batch_probe -p%SECRET% %UNSET% 100%%\r\n"
      "batch_probe one & touch hacked\r\n"
      "batch_probe fail\r\n";
  std::vector<std::string> logged;
  BatchOptions options;
  options.folder = folder_ / "work";
  options.environment = {{"SECRET", "a b&c>d"}};
  options.log = [&](const std::string& message) { logged.push_back(message); };

  EXPECT_EQ(RunBatch(batch, options), 2);

  EXPECT_EQ(Read(journal_),
            "work|first|a b\n"
            "work|second\n"
            "work|third\n"
            "sub folder|inside\n"
            "work|exists\n"
            "work|quoted\n"
            "work|-pa b&c>d|%UNSET%|100%\n"
            "work|fail\n");
  EXPECT_EQ(Read(folder_ / "work" / "sub folder" / "out.txt"), "probe second\nprobe third\n");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("line 11 skipped"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("line 12: batch_probe ended with 3"), std::string::npos) << logged[1];
  for (const std::string& message : logged) EXPECT_EQ(message.find("a b&c"), std::string::npos) << message;
  EXPECT_FALSE(stdfs::exists(marker_));
  EXPECT_FALSE(stdfs::exists(folder_ / "work" / "hacked"));
}

TEST_F(BatchRunnerTest, RunnerProgramRunsAFileAndCountsFailures) {
  std::ofstream(folder_ / "work" / "run.bat", std::ios::binary)
      << "batch_probe %SECRET%\r\nnot-a-program x\r\nbatch_probe fail\r\nstart \"\" batch_probe started\r\n";
  const stdfs::path errors = folder_ / "run.err";
  const std::unique_ptr<Process> runner = StartBatch(u"run.bat", (folder_ / "work").u16string(),
                                                     {{"SECRET", "s e"}}, errors);
  ASSERT_NE(runner, nullptr);
  ASSERT_EQ(runner->Wait(60000), WAIT_OBJECT_0);
  EXPECT_EQ(runner->ExitCode(), 2u);
  // The failed commands' own complaints, each followed by the runner's report of its line.
  EXPECT_EQ(Read(errors),
            "korvo_batch: run.bat: line 2 skipped (no program not-a-program beside the tool or on PATH): "
            "not-a-program x\n"
            "probe fails\n"
            "korvo_batch: run.bat: line 3: batch_probe ended with 3\n");
  // The started program is not waited for; its line arrives when it has run.
  for (int i = 0; i < 6000 && Read(journal_).find("started") == std::string::npos; ++i) usleep(10000);
  EXPECT_EQ(Read(journal_), "work|s e\nwork|fail\nwork|started\n");
  EXPECT_FALSE(stdfs::exists(marker_));
}

// The runner's error file, beside the batch in a folder others may share, is never written
// through a link: the runner is not started rather than overwrite what the link leads to.
TEST_F(BatchRunnerTest, ErrorFileThroughALinkIsRefused) {
  std::ofstream(folder_ / "work" / "run.bat", std::ios::binary) << "batch_probe fail\r\n";
  std::ofstream(folder_ / "victim.txt") << "keep";
  stdfs::create_symlink(folder_ / "victim.txt", folder_ / "work" / "run.log");
  EXPECT_EQ(StartBatch(u"run.bat", (folder_ / "work").u16string(), {}, folder_ / "work" / "run.log"), nullptr);
  EXPECT_EQ(Read(folder_ / "victim.txt"), "keep");
  EXPECT_EQ(Read(journal_), "");
}

// A tool missing from the machine is not looked for in the batch's folder, where anyone who may
// write it could have planted one: the runner skips the line and says why.
TEST_F(BatchRunnerTest, ProgramPlantedInTheWorkingFolderIsNeverRun) {
  stdfs::copy_file(fs::ProgramFolder() / "batch_probe", folder_ / "work" / "logman");
  std::ofstream(folder_ / "work" / "run.bat", std::ios::binary) << "logman stop x\r\nbatch_probe after\r\n";
  korvo::testing::PeerProcess runner(kBatchRunnerProgram, {"run.bat"},
                                     korvo::testing::PeerOptions().InFolder(folder_ / "work").PipedOutput(true));
  const korvo::testing::ProgramResult result = runner.Finish();
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("line 1 skipped (no program logman beside the tool or on PATH): logman stop x"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(Read(journal_), "work|after\n");
}

// Output never goes through a link, nor into a FIFO: one planted under the output's name would
// let the batch overwrite whatever file it leads to, or block the batch for ever.
TEST_F(BatchRunnerTest, OutputIntoALinkOrFifoIsRefused) {
  struct Plant {
    const char* what;
    void (*make)(const stdfs::path& out, const stdfs::path& victim);
    const char* reason;
  };
  const Plant plants[] = {
      {"a link", [](const stdfs::path& out, const stdfs::path& victim) { stdfs::create_symlink(victim, out); },
       "it is a symbolic link"},
      {"a FIFO", [](const stdfs::path& out, const stdfs::path&) { ASSERT_EQ(mkfifo(out.c_str(), 0600), 0); },
       "it is not a regular file"},
  };
  std::ofstream(folder_ / "victim.txt") << "keep";
  std::vector<std::string> logged;
  BatchOptions options;
  options.folder = folder_ / "work";
  options.log = [&](const std::string& message) { logged.push_back(message); };
  for (const Plant& plant : plants) {
    stdfs::remove(folder_ / "work" / "out.txt");
    plant.make(folder_ / "work" / "out.txt", folder_ / "victim.txt");
    for (const char* batch : {"batch_probe x > out.txt\r\n", "batch_probe x >> out.txt\r\n"}) {
      SCOPED_TRACE(std::string(plant.what) + ": " + batch);
      logged.clear();
      EXPECT_EQ(RunBatch(batch, options), 1);
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_NE(logged[0].find(std::string("line 1 skipped (output to out.txt refused: ") + plant.reason + ")"),
                std::string::npos)
          << logged[0];
    }
  }
  EXPECT_EQ(Read(folder_ / "victim.txt"), "keep");
  EXPECT_EQ(Read(journal_), "");
}

// In a folder shared with others (as /tmp is) another user may make the batch's name first: a
// file of their commands, a FIFO they feed, a link. The runner runs only a regular file of its
// own user (or root) that no one else may write, and says why it refuses anything else.
TEST_F(BatchRunnerTest, RunsOnlyABatchNoOtherUserCouldWrite) {
  if (const std::string why = fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  stdfs::path shared;
  if (const std::string why = fs::testing::MakeSharedFolder(folder_, &shared); !why.empty()) GTEST_SKIP() << why;
  const std::string commands = "batch_probe planted\r\n";
  std::ofstream(folder_ / "own.bat", std::ios::binary) << "batch_probe own\r\n";
  struct Case {
    std::string what;
    std::string name;
    std::string reason;
  };
  std::vector<Case> cases;
  for (const fs::testing::Planted what : fs::testing::kEveryPlant) {
    const std::string name = "run" + std::to_string(cases.size()) + ".bat";
    ASSERT_TRUE(fs::testing::PlantAsOtherUser(shared, name, what, folder_ / "own.bat", commands));
    cases.push_back({fs::testing::PlantedText(what), name,
                     what == fs::testing::Planted::kFile   ? "it is owned by uid " + std::to_string(fs::testing::kOtherUser)
                     : what == fs::testing::Planted::kFifo ? "it is not a regular file"
                                                           : "it is a symbolic link"});
  }
  std::ofstream(shared / "writable.bat", std::ios::binary) << commands;
  ASSERT_EQ(::chmod((shared / "writable.bat").c_str(), 0664), 0);
  cases.push_back({"the user's own batch that others may write", "writable.bat", "it is writable by group or others"});

  // The FIFO's maker feeds it the commands and keeps it open, as a writer would.
  const std::string fifo = (shared / cases[1].name).string();
  fs::testing::OtherUserPeer feeder([&] {
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never blocks: it is a reader too
    return fd >= 0 && ::write(fd, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size()) ? 0 : 1;
  });
  ASSERT_EQ(feeder.Acted(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    korvo::testing::PeerProcess runner(kBatchRunnerProgram, {c.name},
                                       korvo::testing::PeerOptions().InFolder(shared).PipedOutput(true));
    const std::optional<int> status = runner.WaitStatusFor(korvo::testing::kPeerPatience);
    if (!status) runner.Kill();
    ASSERT_TRUE(status) << "the runner still runs";
    const std::string output = runner.ReadToEnd();
    EXPECT_EQ(korvo::testing::ShellExitCode(*status), 2) << output;
    EXPECT_NE(output.find("korvo_batch: cannot run " + c.name + ": " + c.reason), std::string::npos) << output;
  }
  EXPECT_EQ(Read(journal_), "");
}

// Another user's file made first under an output's name, in a folder shared with them, would
// hand them what the batch writes: the line is skipped with the reason, and their file keeps
// what it held.
TEST_F(BatchRunnerTest, OutputIntoAnotherUsersFileIsRefused) {
  if (const std::string why = fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  stdfs::path shared;
  if (const std::string why = fs::testing::MakeSharedFolder(folder_, &shared); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(fs::testing::PlantAsOtherUser(shared, "out.txt", fs::testing::Planted::kFile, {}));
  std::vector<std::string> logged;
  BatchOptions options;
  options.folder = shared;
  options.log = [&](const std::string& message) { logged.push_back(message); };
  for (const char* batch : {"batch_probe secret > out.txt\r\n", "batch_probe secret >> out.txt\r\n"}) {
    SCOPED_TRACE(batch);
    logged.clear();
    EXPECT_EQ(RunBatch(batch, options), 1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("line 1 skipped (output to out.txt refused: it belongs to uid " +
                             std::to_string(fs::testing::kOtherUser)),
              std::string::npos)
        << logged[0];
  }
  EXPECT_EQ(Read(shared / "out.txt"), fs::testing::kPlantedContent);
  EXPECT_EQ(Read(journal_), "");
}

}  // namespace
}  // namespace platform::process
