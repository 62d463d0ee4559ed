/*
 * Forks a child, drops it to another user and group, and hands its exit status back to the test.
 * The calling process keeps its own identity, as the change of user happens after the fork.
 * Results travel as an exit status, so just 8 bits arrive, and a child ended by a signal gives
 * nullopt. Program arguments and the error file are prepared before the fork, which leaves the
 * child little more than system calls to make.
 */
#include "platform/fs/tests/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::fs::testing {

namespace {

bool BecomeUser(uid_t uid, gid_t gid) {
  // The order matters: once the user is dropped, the process may no longer change its groups.
  // Setting the real, effective and saved ids together leaves no way back to root.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

bool BecomeOtherUser() { return BecomeUser(kOtherUser, kOtherGroup); }

std::optional<int> WaitForExit(pid_t child) {
  int status = 0;
  // A signal handled in the test process can interrupt the wait, which is then simply repeated.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace

std::string OtherUserUnavailable() {
  if (::geteuid() != 0) return "needs root to act as a second user (uid 65534)";
  // Root may still lack the right to change its user (a container without CAP_SETUID): try it.
  const pid_t child = ::fork();
  if (child < 0) return std::string("cannot start a process for the second user: ") + std::strerror(errno);
  // The child reports its errno as the exit status, so EPERM (1) arrives as 1 and is turned into
  // text below. _exit skips the exit handlers and stdio buffers copied from the test process.
  if (child == 0) ::_exit(BecomeOtherUser() ? 0 : (errno & 0xFF));
  const std::optional<int> status = WaitForExit(child);
  if (!status) return "the process that became the second user (uid 65534) did not end normally";
  if (*status != 0) return std::string("cannot become the second user (uid 65534): ") + std::strerror(*status);
  return "";
}

std::optional<int> RunAsOtherUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // 255 also stands for a failed change of user, so a body should not use it as an answer of its
    // own.
    if (!BecomeOtherUser()) ::_exit(255);
    ::_exit(body() & 0xFF);
  }
  return WaitForExit(child);
}

namespace {

// The pointers borrow the strings' storage: arguments must outlive the result and stay unchanged.
// execv needs the closing null.
std::vector<char*> Argv(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Runs `argv` as `uid` with standard error on `errorFd` (kept when -1).
std::optional<int> RunAs(uid_t uid, gid_t gid, std::vector<char*>& argv, int errorFd) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // dup2 leaves close-on-exec off on the new descriptor, so standard error survives execv while
    // errorFd itself closes there. The statuses 253 (dup2), 255 (user) and 254 (execv) tell the
    // failed steps apart.
    if (errorFd >= 0 && ::dup2(errorFd, STDERR_FILENO) < 0) ::_exit(253);
    if (!BecomeUser(uid, gid)) ::_exit(255);
    ::execv(argv[0], argv.data());
    ::_exit(254);
  }
  return WaitForExit(child);
}

}  // namespace

std::optional<int> RunProgramAsOtherUser(const std::vector<std::string>& arguments) {
  std::vector<char*> argv = Argv(arguments);
  return RunAs(kOtherUser, kOtherGroup, argv, -1);
}

std::optional<int> RunProgramAsUser(uid_t uid, const std::vector<std::string>& arguments,
                                    const std::string& errorFile) {
  // Opened with the caller's rights before the fork, so the second user needs no access to the
  // file or its folder.
  const int errorFd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (errorFd < 0) return std::nullopt;
  std::vector<char*> argv = Argv(arguments);
  const std::optional<int> status = RunAs(uid, static_cast<gid_t>(uid), argv, errorFd);
  ::close(errorFd);
  return status;
}

}  // namespace platform::fs::testing
