#include "modem_gui/src/capture/capture_host.h"

#include <filesystem>

#include "platform/process/batch_runner.h"

namespace quorvane {

CaptureHost MachineCaptureHost() {
  CaptureHost host;
  host.currentFolder = [] { return std::filesystem::current_path().u16string(); };
  host.runBatch = [](const std::u16string& batchFile, const std::u16string& folder, const BatchEnvironment& environment) {
    // The batch runs beside the program; its handle is let go at once.
    return platform::process::StartBatch(batchFile, folder, environment) != nullptr;
  };
  host.disableRedirection = [] { return true; };
  host.revertRedirection = [] { return true; };
  return host;
}

}  // namespace quorvane
