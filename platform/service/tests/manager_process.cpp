#include "platform/service/tests/manager_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/fs/paths.h"
#include "platform/service/service.h"

extern char** environ;

namespace platform::service::testing {

ScopedManager::ScopedManager() {
  const std::string program = (fs::ProgramFolder() / "korvoscm").string();
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (spawned != 0) {
    pid_ = -1;
    failure_ = "cannot start " + program;
    close(output[0]);
    return;
  }
  // Ready once it says so; generous for a loaded machine.
  std::string text;
  pollfd entry{output[0], POLLIN, 0};
  while (text.find('\n') == std::string::npos && poll(&entry, 1, 30000) > 0) {
    char chunk[64];
    const ssize_t n = read(output[0], chunk, sizeof chunk);
    if (n <= 0) {
      break;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(output[0]);
  if (text != "ready\n") {
    failure_ = "the manager did not get ready: '" + text + "'";
  }
}

ScopedManager::~ScopedManager() {
  if (pid_ <= 0) {
    return;
  }
  if (!ShutdownManager()) {
    kill(pid_, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace platform::service::testing
