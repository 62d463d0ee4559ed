/*
 * Spawns a program with its stdout and stderr joined in one pipe, then drains that pipe and reaps
 * the child in Wait. A failed start does not throw: pid_ stays -1 and Wait returns the stored
 * reason with exit code -1.
 */
#include "platform/zip/tests/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    startFailure_ = std::string("pipe2: ") + std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dup2 copies lose close-on-exec while both original pipe ends keep it, so the child holds
  // the pipe only as its stdout and stderr.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  output_ = pipeEnds[0];
  if (spawned != 0) {
    pid_ = -1;
    startFailure_ = "posix_spawnp " + arguments[0] + ": " + std::strerror(spawned);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Wait();
  }
  if (output_ >= 0) {
    ::close(output_);
  }
}

ProgramResult ChildProcess::Wait() {
  ProgramResult result;
  if (pid_ <= 0) {
    result.output = startFailure_;
    return result;
  }
  char buffer[4096];
  // Drained before waitpid, since a child with more output than the pipe holds would block and
  // never exit. End of file comes only because the constructor closed the parent's own write end.
  while (true) {
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Keeps the destructor from waiting again for a process already reaped.
  pid_ = -1;
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace platform::testing
