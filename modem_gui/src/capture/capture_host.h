// What the capture steps need of the machine beyond the page's desktop: the program's current
// folder, the hidden start of a batch file, the 64-bit file-system redirection switch, and the
// pause of the WWAN stop thread. Tests replace each.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

using BatchEnvironment = std::vector<std::pair<std::string, std::string>>;

class StartedPrograms;

// How long a batch runs: the stop batch to its end; the start batch until STOP ends its capture,
// or the tool ends it at exit.
enum class BatchRuns { kToItsEnd, kUntilStopped };

// A batch running beside the program.
class BatchRun {
 public:
  virtual ~BatchRun() = default;
  // True once the batch has ended; its error output is then complete.
  virtual bool Ended() = 0;
  // The runner's error output so far: the failed commands' own, each followed by the runner's
  // report of its line.
  virtual std::string ErrorOutput() = 0;
};

struct CaptureHost {
  // Windows path text of the current folder.
  std::function<std::u16string()> currentFolder;
  // Starts the batch file hidden in `folder` with the variables added to its environment; no wait.
  // Null when it could not be started.
  std::function<std::unique_ptr<BatchRun>(const std::u16string& batchFile, const std::u16string& folder,
                                          const BatchEnvironment&, BatchRuns)>
      runBatch;
  // The calling thread's file-system redirection off and back on; false when that fails.
  std::function<bool()> disableRedirection;
  std::function<bool()> revertRedirection;
  // How long the WWAN stop thread keeps the redirection off after "netsh trace stop" started.
  std::chrono::milliseconds wwanStopPause{4000};
};

// The machine's own: the current folder in Windows form, the batch runner of the platform, its
// error output kept beside the batch file (".log" for ".bat"), a batch that runs until stopped
// held in `programs`, and no redirection to switch (a 64-bit program on a 64-bit system), so
// switching always succeeds.
CaptureHost MachineCaptureHost(StartedPrograms& programs);

}  // namespace quorvane
