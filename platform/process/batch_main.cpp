// korvo_batch <file>: runs a batch file the tools wrote, in the current folder, without a shell.
// Skipped lines and failed commands go to standard error; the exit code is the number of them
// (at most 255).
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/fs/paths.h"
#include "platform/process/batch_runner.h"
#include "platform/process/file_size_limit.h"

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  if (argc != 2) {
    std::cerr << "usage: korvo_batch <batch file>\n";
    return 2;
  }
  std::ifstream file(platform::fs::ToNativePath(std::string(argv[1])), std::ios::binary);
  if (!file) {
    std::cerr << "korvo_batch: cannot open " << argv[1] << "\n";
    return 2;
  }
  std::ostringstream content;
  content << file.rdbuf();
  platform::process::BatchOptions options;
  options.folder = std::filesystem::current_path();
  options.log = [&](const std::string& message) { std::cerr << "korvo_batch: " << argv[1] << ": " << message << "\n"; };
  const int failed = platform::process::RunBatch(content.str(), options);
  return failed > 255 ? 255 : failed;
}
