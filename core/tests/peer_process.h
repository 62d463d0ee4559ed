// A peer program started from the test program's own folder; killed if it still runs when the
// object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

class PeerProcess {
 public:
  PeerProcess(const std::string& programName, std::vector<std::string> args) {
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / programName).string();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // posix_spawn, not fork: the test process runs threads.
    m_startError = posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (m_startError != 0) {
      m_pid = -1;
    }
  }
  ~PeerProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      Wait();
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return m_pid > 0; }
  int startError() const { return m_startError; }
  // The exit code, or -1 when it did not exit normally.
  int Wait() {
    if (m_pid <= 0) {
      return m_exitCode;
    }
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_exitCode;
  }

 private:
  pid_t m_pid = -1;
  int m_startError = 0;
  int m_exitCode = -1;
};
