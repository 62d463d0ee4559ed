// Starts a program as another user for the service control manager stand-in:
//   korvo_runas <folder|-> <uid|-> <gid|-> <user|-> <program> [arguments...]
// The environment is passed on as received. Writes "<pid> <errno>" to descriptor 3 (errno 0
// once the program runs) and exits at once; the program lives on without us.
#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process/file_size_limit.h"

extern char** environ;

namespace {

constexpr int kReportFd = 3;

void Report(long pid, int error) {
  const std::string text = std::to_string(pid) + " " + std::to_string(error);
  if (write(kReportFd, text.data(), text.size()) < 0) {
    // Nobody is listening; the exit code still tells.
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  if (argc < 6) {
    std::fprintf(stderr, "usage: korvo_runas <folder|-> <uid|-> <gid|-> <user|-> <program> [arguments...]\n");
    return 2;
  }
  fcntl(kReportFd, F_SETFD, FD_CLOEXEC);  // the program must not hold the report open
  const std::string folder = argv[1];
  if (std::strcmp(argv[2], "-") != 0) {
    const auto uid = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
    const auto gid = static_cast<gid_t>(std::strtoul(argv[3], nullptr, 10));
    // Groups first: once the uid is dropped they can no longer be changed.
    if (initgroups(argv[4], gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
      Report(0, errno);
      return 1;
    }
  }
  int execReport[2];
  if (pipe2(execReport, O_CLOEXEC) != 0) {
    Report(0, errno);
    return 1;
  }
  const pid_t pid = fork();  // single-threaded here, so fork is safe
  if (pid < 0) {
    Report(0, errno);
    return 1;
  }
  if (pid == 0) {
    close(execReport[0]);
    if (folder != "-" && chdir(folder.c_str()) != 0) {
      const int error = errno;
      (void)!write(execReport[1], &error, sizeof error);
      _exit(127);
    }
    execve(argv[5], argv + 5, environ);
    const int error = errno;
    (void)!write(execReport[1], &error, sizeof error);
    _exit(127);
  }
  close(execReport[1]);
  int error = 0;
  ssize_t n;
  while ((n = read(execReport[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  Report(pid, n == static_cast<ssize_t>(sizeof error) ? error : 0);
  return 0;
}
