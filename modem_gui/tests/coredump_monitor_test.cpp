// The core-dump monitor with the real device-monitor test driver: START's step starts
// Orsolettest on the collection's ModemLog folder, where it runs the monitor until STOP's stop
// action ends it through "Taskkill /F /IM Orsolettest.exe"; nothing of it is left behind. The
// taskkill stand-in ends only programs of the test's own stand-in root.
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "capture_fixture.h"
#include "modem_gui/src/log/page_functions.h"
#include "platform/fs/paths.h"
#include "running_page.h"

namespace quorvane {
namespace {

using korvo::testing::ScopedEnv;
using testing::WaitUntil;
using testing::Wide;
namespace fs = std::filesystem;
namespace ids = log_page;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Children of this process running (or ended and not yet collected) under the program name.
std::vector<pid_t> ChildrenNamed(const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "<pid> (<comm>) <state> <ppid> ...": the name may hold blanks, so the last ')' ends it.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    const long parent = std::strtol(line.c_str() + close + 4, nullptr, 10);
    if (comm == name && parent == static_cast<long>(getpid())) found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

TEST(CoreDumpMonitor, OrsolettestRunsFromStartUntilTheStopActionKillsIt) {
  korvo::testing::ScopedTempRoot root;
  const fs::path work = root.path() / "work";
  fs::create_directories(work);
  const fs::path monitorJournal = root.path() / "orsolet.journal";
  const fs::path toolsJournal = root.path() / "tools.journal";
  ScopedEnv journal("ORSOLET_JOURNAL", monitorJournal.c_str());
  ScopedEnv monitor("ORSOLET_MONITOR", "block");
  ScopedEnv tools("KORVO_TOOLS_JOURNAL", toolsJournal.c_str());
  // "Taskkill" is the recording stand-in, which ends processes by image name as taskkill does.
  const char* path = std::getenv("PATH");
  const std::string toolsPath = (platform::fs::ProgramFolder() / "outside-tools").string() + ":" + (path ? path : "");
  ScopedEnv searchPath("PATH", toolsPath.c_str());

  testing::RunningPage running(work);
  SystemCaptureSteps& steps = running.steps;
  LogPage& page = running.page;
  testing::FakeView& view = running.view;
  const std::u16string logFolder = Wide((work / "logs").string()) + u"\\20240102-030405";

  // The monitor runs until killed: a failing check must not leave ours behind.
  struct KillLeftOver {
    ~KillLeftOver() {
      for (pid_t monitor : ChildrenNamed("Orsolettest")) kill(monitor, SIGKILL);
    }
  } killLeftOver;
  steps.StartCoreDumpMonitor(page, logFolder);
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(monitorJournal).find("monitor running\n") != std::string::npos; }))
      << ReadAll(monitorJournal);
  EXPECT_EQ(ReadAll(monitorJournal), "ControlCoredump 1 " + (work / "logs").string() +
                                         "\\20240102-030405\\ModemLog\\\nInstallDeviceMonitor 0 call 1\n"
                                         "InstallDeviceMonitor 0 call 2\nmonitor running\n");
  EXPECT_TRUE(fs::is_directory(platform::fs::ToNativePath(logFolder + u"\\ModemLog")));
  EXPECT_EQ(ChildrenNamed("Orsolettest").size(), 1u);

  view.SetChecked(ids::kCoredumpLog, true);
  page.m_logFolder = QuotePath(logFolder);
  page.m_osLogFolder = QuotePath(logFolder + u"\\OSLog\\20240102-030405");
  ASSERT_EQ(steps.WriteAndRunStopBatch(page), StopBatchResult::kLaunched);
  // Ended and collected, not left as a zombie; the stand-in of taskkill has ended too.
  EXPECT_TRUE(WaitUntil([] { return ChildrenNamed("Orsolettest").empty() && ChildrenNamed("taskkill").empty(); }));
  EXPECT_EQ(ReadAll(toolsJournal), "taskkill /F /IM Orsolettest.exe\n");
}

}  // namespace
}  // namespace quorvane
