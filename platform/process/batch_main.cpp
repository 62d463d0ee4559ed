// korvo_batch <file>: runs a batch file the tools wrote, in the current folder, without a shell.
// Skipped lines and failed commands go to standard error; the exit code is the number of them
// (at most 255). A batch file another user could have written or fed is refused (exit code 2).
#include <iostream>
#include <string>

#include "platform/fs/paths.h"
#include "platform/process/batch_runner.h"
#include "platform/process/batch_source.h"
#include "platform/process/file_size_limit.h"

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  if (argc != 2) {
    std::cerr << "usage: korvo_batch <batch file>\n";
    return 2;
  }
  std::string content;
  try {
    const std::string refusal =
        platform::process::ReadBatchFile(platform::fs::ToNativePath(std::string(argv[1])), &content);
    if (!refusal.empty()) {
      std::cerr << "korvo_batch: cannot run " << argv[1] << ": " << refusal << "\n";
      return 2;
    }
    platform::process::BatchOptions options;
    options.folder = std::filesystem::current_path();
    options.log = [&](const std::string& message) {
      std::cerr << "korvo_batch: " << argv[1] << ": " << message << "\n";
    };
    const int failed = platform::process::RunBatch(content, options);
    return failed > 255 ? 255 : failed;
  } catch (const std::exception& failure) {
    std::cerr << "korvo_batch: " << argv[1] << ": " << failure.what() << "\n";
    return 2;
  }
}
