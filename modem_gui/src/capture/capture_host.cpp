/*
 * Supplies the capture steps with the real current folder and a real batch start. Starting a batch
 * derives its error file, hands that file to the runner, and wraps the process in a RunnerProcess,
 * which polls the process and reads the file back on request. The started-programs list is
 * captured by reference, so it must outlive the returned host and its copies.
 */
#include "modem_gui/src/capture/capture_host.h"

#include <filesystem>

#include "modem_gui/src/shell/started_programs.h"
#include "platform/fs/output_file.h"
#include "platform/fs/paths.h"
#include "platform/process/batch_runner.h"
#include "platform/sync/wait.h"

namespace quorvane {

namespace {

class RunnerProcess final : public BatchRun {
 public:
  RunnerProcess(std::unique_ptr<platform::process::Process> process, std::filesystem::path errorFile)
      : process_(std::move(process)), errorFile_(std::move(errorFile)) {}

  // A zero timeout only polls, so a timer on the window's thread can ask without blocking.
  bool Ended() override { return process_->Wait(0) == WAIT_OBJECT_0; }
  // What the runner wrote: never what another user put under the name in a shared folder.
  std::string ErrorOutput() override {
    std::string text;
    // The file is read afresh on each call, so a call made before the batch has ended may return
    // only part of the output.
    platform::fs::ReadBackOutputFile(errorFile_, text);
    return text;
  }

 private:
  std::unique_ptr<platform::process::Process> process_;
  std::filesystem::path errorFile_;
};

// "OSLogStop.bat" keeps its runner's error output in "OSLogStop.log" beside it.
std::filesystem::path ErrorFileOf(const std::u16string& batchFile, const std::u16string& folder) {
  std::filesystem::path file = platform::fs::ToNativePath(batchFile);
  // A relative batch name is resolved against the folder the batch runs in, not the program's own
  // current folder.
  if (file.is_relative()) file = platform::fs::ToNativePath(folder) / file;
  return file.replace_extension(".log");
}

}  // namespace

CaptureHost MachineCaptureHost(StartedPrograms& programs) {
  CaptureHost host;
  host.currentFolder = [] { return platform::fs::ToWindowsPath(std::filesystem::current_path()); };
  host.runBatch = [&programs](const std::u16string& batchFile, const std::u16string& folder,
                              const BatchEnvironment& environment, BatchRuns runs) -> std::unique_ptr<BatchRun> {
    const std::filesystem::path errorFile = ErrorFileOf(batchFile, folder);
    auto process = platform::process::StartBatch(batchFile, folder, environment, errorFile);
    if (process == nullptr) return nullptr;
    if (runs == BatchRuns::kUntilStopped) {
      // This must come before the move below, which leaves `process` empty. The list is keyed by
      // the bare file name, such as "OSLogStart.bat".
      programs.Hold(platform::fs::ToNativePath(batchFile).filename().u16string(), *process);
    }
    return std::make_unique<RunnerProcess>(std::move(process), errorFile);
  };
  host.disableRedirection = [] { return true; };
  host.revertRedirection = [] { return true; };
  return host;
}

}  // namespace quorvane
