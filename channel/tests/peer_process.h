// Starts the kalvex_peer program from the test's own folder (posix_spawn: the test process may
// already run threads) and kills it if it is still running when the object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kalvex::testing {

class PeerProcess {
 public:
  explicit PeerProcess(std::vector<std::string> args, const char* program = "kalvex_peer") {
    const std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~PeerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      ExitCode();
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Kill() const { kill(pid_, SIGKILL); }
  // As ExitCode, but -2 when the peer is still running after `milliseconds` (a hung peer fails
  // the test instead of hanging it).
  int ExitCodeWithin(int milliseconds) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) return -1;
    pollfd ended{fd, POLLIN, 0};
    const bool done = poll(&ended, 1, milliseconds) == 1;
    close(fd);
    return done ? ExitCode() : -2;
  }
  // Waits for the end: the exit status, or 128 + signal.
  int ExitCode() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace kalvex::testing
