// A log page of the tests that starts programs for real, from the process's current folder, as
// the tool's own desktop does, holding those that run until stopped as the tool does; and a wait
// for a condition that other processes bring about.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fakes.h"
#include "modem_gui/src/capture/system_capture_steps.h"
#include "modem_gui/src/shell/started_programs.h"
#include "modem_gui/src/ui/dialog_view.h"
#include "platform/fs/paths.h"
#include "platform/process/process.h"
#include "platform/text/codec.h"
#include "testing/tracing_modem.h"

namespace quorvane::testing {

class RunningDesktop final : public IDesktop {
 public:
  explicit RunningDesktop(StartedPrograms& programs) : programs_(programs) {}
  // The texts of the messages shown, in order; each answered with `answer`.
  using IDesktop::Message;
  int Message(const std::u16string& text, const std::u16string&, MessageButtons, MessageIcon) override {
    messages.push_back(text);
    return answer;
  }
  void SetTimer(int, unsigned) override {}
  void KillTimer(int) override {}
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  std::optional<std::u16string> PickFolder(const std::u16string&) override { return std::nullopt; }
  bool Run(const std::string& commandLine, bool) override { return StartedPrograms::Run(commandLine, true); }
  bool RunUntilStopped(const std::string& commandLine, std::chrono::milliseconds endsAloneWithin) override {
    return programs_.RunUntilStopped(commandLine, endsAloneWithin);
  }
  std::vector<std::u16string> EndRunningPrograms() override { return programs_.EndRunning(); }
  bool IsImageRunning(const std::string& imageName) override { return platform::process::IsImageRunning(imageName); }
  bool OpenDocument(const std::u16string&) override {
    platform::error::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }

  std::vector<std::u16string> messages;
  int answer = kIdOk;

 private:
  StartedPrograms& programs_;
};

// A batch taken as started that never ends.
class TakenRun final : public BatchRun {
 public:
  bool Ended() override { return false; }
  std::string ErrorOutput() override { return {}; }
};

// A log page in `work` (tool.ini and the button history there) over the machine's capture
// steps; batches are taken as started and not run, unless `runBatches`.
struct RunningPage {
  explicit RunningPage(const std::filesystem::path& work, bool runBatches = false, LogPageSettings settings = {})
      : ini(platform::text::Utf8ToUtf16((work / "tool.ini").string())),
        history(work / "btnHistoryLog.txt", [] { return std::chrono::system_clock::from_time_t(0); }),
        desktop(programs),
        steps(Host(work, runBatches)),
        page(view, desktop, ini, history, steps, std::move(settings)) {
    EXPECT_TRUE(ini.WriteDefaults());
  }
  CaptureHost Host(const std::filesystem::path& work, bool runBatches) {
    CaptureHost host = MachineCaptureHost(programs);
    host.currentFolder = [work] { return platform::text::Utf8ToUtf16(work.string()); };
    if (!runBatches) {
      host.runBatch = [](const std::u16string&, const std::u16string&, const BatchEnvironment&,
                         BatchRuns) -> std::unique_ptr<BatchRun> { return std::make_unique<TakenRun>(); };
    }
    return host;
  }

  ToolIni ini;
  ButtonHistory history;
  FakeView view;
  StartedPrograms programs;
  RunningDesktop desktop;
  SystemCaptureSteps steps;
  LogPage page;
};

// `work` ready for the command-line modem tool's trace on the simulated modem of `root`: the
// configuration it loads, the tracing modem's scenario, and ".\Quorvanecmd.exe", which the tool
// runs from its own folder.
inline void PrepareModemTrace(const std::filesystem::path& root, const std::filesystem::path& work) {
  namespace fs = std::filesystem;
  fs::create_directories(work / "config");
  std::ofstream(work / "config" / "Config.xml")
      << "<Configuration><TraceDir>x</TraceDir><TraceLevel>3</TraceLevel><SetTraceCommand>c</SetTraceCommand>"
         "<ResourceFile>ResourceStrings.xml</ResourceFile></Configuration>";
  std::ofstream(work / "config" / "ResourceStrings.xml") << "<ResourceStrings/>";
  korvo::testing::WriteTracingModemScenario(root);
  fs::create_symlink(platform::fs::ProgramFolder() / "Quorvanecmd", work / "Quorvanecmd");
}

// Generous for a loaded machine: the condition is another process's doing.
template <typename Done>
bool WaitUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace quorvane::testing
