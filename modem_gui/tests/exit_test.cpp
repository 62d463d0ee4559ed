// Exit ends what the tool started: a collection with the real capture programs (the start batch
// with the packet capture, the command-line modem tool's trace, the core-dump monitor) whose log
// folder was moved away, so that STOP can do nothing, leaves no program running once the window
// has closed, and tool.ini says that no collection runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/shell/main_window.h"
#include "modem_gui/src/shell/shown_path.h"
#include "platform/fs/paths.h"
#include "platform/process/liveness.h"
#include "running_page.h"
#include "testing/stand_in_root.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
namespace ids = log_page;
using korvo::testing::ScopedEnv;
using testing::WaitUntil;

std::string JournalText(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The running processes (not this one) that carry `root` as their stand-in root: every program
// the test's tool started, and every program those started, wherever they now hang.
std::map<pid_t, std::string> ProgramsOfRoot(const fs::path& root) {
  const std::string marker = "KORVO_ROOT=" + root.string();
  std::map<pid_t, std::string> found;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid()) continue;
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    bool marked = false;
    for (std::string variable; !marked && std::getline(environment, variable, '\0');) marked = variable == marker;
    if (!marked || !platform::process::IsProcessAlive(pid, 0)) continue;
    std::ifstream comm(entry.path() / "comm");
    std::getline(comm, found[pid]);
  }
  return found;
}

std::set<std::string> Names(const std::map<pid_t, std::string>& programs) {
  std::set<std::string> names;
  for (const auto& [pid, name] : programs) names.insert(name);
  return names;
}

class ExitTest : public ::testing::Test {
 protected:
  ExitTest() {
    testing::PrepareModemTrace(root_.path(), work_);
    // The packet capture runs from its fixed install path, which the platform reads below the
    // current folder.
    fs::create_directories(work_ / "c:" / "Program Files" / "USBPcap");
    fs::create_symlink(platform::fs::ProgramFolder() / "outside-tools" / "USBPcapCMD",
                       work_ / "c:" / "Program Files" / "USBPcap" / "USBPcapCMD");
    fs::create_directories(work_ / "out");
  }
  // What a failing check left running: only the test's own programs, found by their root.
  ~ExitTest() override {
    for (const auto& [pid, name] : ProgramsOfRoot(root_.path())) kill(pid, SIGKILL);
  }

  korvo::testing::ScopedTempRoot root_;
  const fs::path work_ = root_.path() / "work";
  const std::string path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // The recording stand-ins of the Windows tools come first; the core-dump monitor's library
  // stand-in monitors until the monitor is ended.
  ScopedEnv searchPath_{"PATH", (platform::fs::ProgramFolder() / "outside-tools").string() + ":" + path_};
  ScopedEnv toolsJournal_{"KORVO_TOOLS_JOURNAL", (root_.path() / "tools.journal").string()};
  ScopedEnv monitorJournal_{"ORSOLET_JOURNAL", (root_.path() / "orsolet.journal").string()};
  ScopedEnv monitor_{"ORSOLET_MONITOR", "block"};
};

TEST_F(ExitTest, ACollectionWhoseFolderIsGoneLeavesNoProgramRunningAfterExit) {
  const korvo::testing::ScopedCurrentFolder inWork(work_);
  testing::RunningPage running(work_, true);
  ToolIni& ini = running.ini;
  LogPage& page = running.page;
  EXPECT_TRUE(ini.Write(u"logDialogConfig", u"logPath", platform::fs::ToWindowsPath(work_ / "out")));
  page.OnInitDialog();
  testing::TickOnly(running.view, {ids::kBpLog, ids::kUsbPcap, ids::kCoredumpLog});
  page.OnStart();
  ASSERT_EQ(ini.Read(u"logDialogConfig", u"isStart", 80), u"1");
  // The packet capture below the start batch, the modem trace and the core-dump monitor run.
  const std::set<std::string> capturing = {"korvo_batch", "USBPcapCMD", "Quorvanecmd", "Orsolettest"};
  ASSERT_TRUE(WaitUntil([&] { return Names(ProgramsOfRoot(root_.path())) == capturing; }))
      << ::testing::PrintToString(Names(ProgramsOfRoot(root_.path())));
  // Each has begun writing into the log folder (none makes it again afterwards).
  const std::u16string logFolder = ini.Read(u"logDialogConfig", u"filePath", 261);
  const fs::path osLog = platform::fs::ToNativePath(ini.Read(u"logDialogConfig", u"OSFilePath", 261));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(osLog / "USBPCAPlogs.pcap"); }));
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ignored;
    return !fs::is_empty(platform::fs::ToNativePath(logFolder + u"\\ModemLog"), ignored);
  }));
  ASSERT_TRUE(WaitUntil([&] { return JournalText(root_.path() / "orsolet.journal").find("monitor running") != std::string::npos; }));
  page.OnTimer(ids::kTimerEnableStop);

  // The log folder is moved away while the collection runs.
  fs::rename(platform::fs::ToNativePath(logFolder), work_ / "moved");

  MainWindow window(running.desktop, ini, page);
  running.desktop.messages.clear();  // the packet-capture notice at start: its program is named without ".exe" here
  running.desktop.answer = kIdYes;  // "Do you wan to stop trace ?"
  EXPECT_TRUE(window.OnClose());
  EXPECT_EQ(running.desktop.messages,
            (std::vector<std::u16string>{u"Do you wan to stop trace ?",
                                         u"STOP cannot stop the collection: its log folder " + ShownPath(logFolder) +
                                             u" is gone. Put the folder back and press STOP again, or close Quorvane, "
                                             u"which ends the collection's programs."}));
  // Once the window may go, nothing it started runs any more, and tool.ini says so.
  EXPECT_EQ(ProgramsOfRoot(root_.path()), (std::map<pid_t, std::string>{}));
  EXPECT_EQ(ini.Read(u"logDialogConfig", u"isStart", 80), u"0");
  EXPECT_EQ(ini.Read(u"logDialogConfig", u"bplogIsRunning", 80), u"0");

  // Closing again finds nothing left to end.
  running.desktop.messages.clear();
  EXPECT_TRUE(window.OnClose());
  EXPECT_TRUE(running.desktop.messages.empty());
}

}  // namespace
}  // namespace quorvane
