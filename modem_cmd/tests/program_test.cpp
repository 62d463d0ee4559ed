// The program as the desktop tool starts it: its own process, its working folder, Tarnwell and
// Sollwick found beside it, the trace stopped by another process through tool.ini.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/fs/paths.h"
#include "platform/ini/ini.h"
#include "platform/text/codec.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"
#include "testing/tracing_modem.h"

namespace quorvanecmd {
namespace {

using korvo::testing::PeerOptions;
using korvo::testing::PeerProcess;
using korvo::testing::ProgramResult;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(work()); }

  std::filesystem::path work() const { return root_.path() / "work"; }
  std::string ToolIni() const { return (work() / "tool.ini").string(); }

  // `program` (the one beside the tests unless a path is given) started with `verb` in `work()`,
  // its output and errors read together.
  std::unique_ptr<PeerProcess> Start(const std::string& verb,
                                     const std::filesystem::path& program = "Quorvanecmd") const {
    return std::make_unique<PeerProcess>(program, std::vector<std::string>{verb},
                                         PeerOptions().InFolder(work()).PipedOutput(true));
  }

  // `settings`: more elements of config.xml. The modem streams `blocks` blocks of `blockBytes`.
  void WriteTraceSetUp(const std::string& settings = "", int blockBytes = 100, int blocks = 10) const {
    const auto config = work() / "config";
    std::filesystem::create_directories(config);
    std::ofstream(config / "config.xml") << "<Configuration><TraceDir>%USERLOCALDATA\\Traces</TraceDir>"
                                            "<TraceLevel>3</TraceLevel><ResourceFile>ResourceStrings.xml"
                                            "</ResourceFile>"
                                         << settings << "</Configuration>";
    std::ofstream(config / "ResourceStrings.xml") << "<ResourceStrings/>";
    korvo::testing::WriteTracingModemScenario(root_.path(), blockBytes, blocks);
  }

  // The program's debug log ("<program>DebugLogger.log" under the stand-in root's user folders),
  // empty while there is none.
  std::string DebugLog() const {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root_.path() / "Users", ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->path().filename().string().ends_with("DebugLogger.log")) {
        std::ifstream log(it->path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
      }
    }
    return "";
  }

  // Sets bplogIsRunning to 0 from another process, as the desktop tool does, and waits for the end.
  ProgramResult StopTrace(PeerProcess& program) const {
    const ProgramResult stopper =
        PeerProcess("quorvanecmd_ini_set", {ToolIni(), "logDialogConfig", "bplogIsRunning", "0"},
                    PeerOptions().PipedOutput(true))
            .Finish();
    EXPECT_EQ(stopper.exitCode, 0) << stopper.output;
    return program.Finish();
  }

  // The trace files under the stand-in root's user folders, with their sizes.
  std::vector<std::uintmax_t> TraceFileSizes() const {
    std::vector<std::uintmax_t> sizes;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root_.path() / "Users", ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->path().extension() == ".kvtr") sizes.push_back(std::filesystem::file_size(it->path(), ignored));
    }
    return sizes;
  }

  korvo::testing::ScopedTempRoot root_;
};

TEST_F(ProgramTest, UsageForAMissingVerbWithItsExitCode) {
  const ProgramResult result = Start("DisableAcm")->Finish();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("Usage:\n1. Disable all ACM:\n"), std::string::npos) << result.output;
  EXPECT_TRUE(std::filesystem::exists(work() / "CMDlog.txt"));
  EXPECT_EQ(std::filesystem::file_size(work() / "CMDlog.txt"), 0u);
}

// A copy of the program in a folder of its own, its other libraries linked in beside it, but not
// Tarnwell: every command it sends fails.
std::filesystem::path ProgramWithoutTarnwell(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(platform::fs::ProgramFolder() / "Quorvanecmd", folder / "Quorvanecmd");
  for (const auto& entry : std::filesystem::directory_iterator(platform::fs::ProgramFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".so") && name != "libTarnwell.so") std::filesystem::create_symlink(entry.path(), folder / name);
  }
  return folder / "Quorvanecmd";
}

// CMDlog.txt is never written through a link planted in the working folder, and what the link
// leads to never decides whether the command went through.
TEST_F(ProgramTest, ALinkUnderTheCommandLogNameIsRefused) {
  const std::filesystem::path victim = root_.path() / "victim.txt";
  std::ofstream(victim) << "keep\nCommand \"EXT\" completed successfully\n";
  std::filesystem::create_symlink(victim, work() / "CMDlog.txt");
  const ProgramResult usage = Start("DisableAcm")->Finish();
  EXPECT_EQ(usage.exitCode, 1);
  const std::string firstLine = usage.output.substr(0, usage.output.find('\n'));
  EXPECT_TRUE(firstLine.starts_with("CMDlog.txt could not be created in ") &&
              firstLine.ends_with(": it is a symbolic link"))
      << usage.output;
  const ProgramResult failing = Start("REBOOTMODEM", ProgramWithoutTarnwell(root_.path() / "program"))->Finish();
  EXPECT_EQ(failing.exitCode, 2) << failing.output;
  std::ifstream kept(victim);
  const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep\nCommand \"EXT\" completed successfully\n");
}

TEST_F(ProgramTest, WithoutTarnwellBesideItTheCommandFails) {
  const ProgramResult result = Start("REBOOTMODEM", ProgramWithoutTarnwell(root_.path() / "program"))->Finish();
  EXPECT_EQ(result.exitCode, 2) << result.output;
  std::ifstream log(work() / "CMDlog.txt");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, "Send reboot modem cmd.\nCommand \"EXT\" failed: Tarnwell.dll could not be loaded (error 126).\n");
}

TEST_F(ProgramTest, MstartTracesUntilAnotherProcessSetsBplogIsRunningToZero) {
  WriteTraceSetUp();
  const std::u16string toolIni = platform::text::Utf8ToUtf16(ToolIni());
  ASSERT_TRUE(platform::ini::WritePrivateProfileString(u"logDialogConfig", u"bplogIsRunning", u"1", toolIni.c_str()));
  const std::unique_ptr<PeerProcess> program = Start("mstart");

  // The scripted modem sends 10 blocks of 100 bytes; the trace file holds them all once it ran.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit &&
         (TraceFileSizes().size() != 1 || TraceFileSizes()[0] != 1000u)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(TraceFileSizes(), std::vector<std::uintmax_t>{1000u});

  const ProgramResult result = StopTrace(*program);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  for (const char* step : {"StartDispatch...\n", "LoadConfig...\n", "DetectDevice...\n", "StartTrace...\n",
                           "bplogIsRunning is 1\nbplogIsRunning is 1\nfun sleep 1s...\n",
                           "bplogIsRunning is 0\nfun StopTrace...\n", "Main exit...\n"}) {
    EXPECT_NE(result.output.find(step), std::string::npos) << "missing \"" << step << "\" in\n" << result.output;
  }
  EXPECT_EQ(result.output.find("Command send"), std::string::npos) << "mstart sends no command to check";
  EXPECT_EQ(TraceFileSizes(), std::vector<std::uintmax_t>{1000u});
}

TEST_F(ProgramTest, MstartUnderAFileSizeLimitEndsTheTraceAsOnAFullDisk) {
  constexpr int kBlockBytes = 65536;
  constexpr rlim_t kLimit = 200000;  // three whole blocks and part of the fourth
  WriteTraceSetUp("<AppLogging>1</AppLogging>", kBlockBytes, 12);
  const std::u16string toolIni = platform::text::Utf8ToUtf16(ToolIni());
  ASSERT_TRUE(platform::ini::WritePrivateProfileString(u"logDialogConfig", u"bplogIsRunning", u"1", toolIni.c_str()));
  // The limit is the child's: set only while it is started.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::unique_ptr<PeerProcess> program = Start("mstart");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit && DebugLog().find("Trace stopped, reason 5") == std::string::npos &&
         !program->WaitStatusFor(std::chrono::milliseconds(50))) {
  }
  const std::string log = DebugLog();
  EXPECT_NE(log.find("trace blocks could not be written"), std::string::npos) << log;
  EXPECT_NE(log.find("Trace stopped, reason 5"), std::string::npos) << log;
  const ProgramResult result = StopTrace(*program);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("fun StopTrace...\nMain exit...\n"), std::string::npos) << result.output;
  // What fitted below the limit stays: the blocks in order, the fourth cut at the limit.
  ASSERT_EQ(TraceFileSizes(), std::vector<std::uintmax_t>{kLimit});
}

TEST_F(ProgramTest, MstartWithoutConfigurationEndsWithItsExitCode) {
  const ProgramResult result = Start("mstart")->Finish();
  EXPECT_EQ(result.exitCode, 3) << result.output;
  EXPECT_NE(result.output.find("LoadConfig...\nLoadConfig failed...\nMain exit...\n"), std::string::npos)
      << result.output;
}

}  // namespace
}  // namespace quorvanecmd
