// korvoscm: the service control manager of the stand-in machine ($KORVO_ROOT).
// Prints "ready" once it takes requests; runs until a client asks it to quit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "manager.h"
#include "platform/fs/checked_folder.h"
#include "platform/process/file_size_limit.h"

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  platform::service::ManagerOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc) {
      options.answerTimeoutMs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: korvoscm [--timeout-ms N]\n");
      return 2;
    }
  }
  platform::service::Manager manager(options);
  std::string failure;
  bool listening = false;
  try {
    listening = manager.Listen(&failure);
  } catch (const platform::fs::UnsafeFolderError& refusal) {
    failure = refusal.what();
  }
  if (!listening) {
    std::fprintf(stderr, "korvoscm: %s\n", failure.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  manager.Run();
  return 0;
}
