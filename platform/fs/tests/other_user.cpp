#include "platform/fs/tests/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform::fs::testing {

std::string OtherUserUnavailable() {
  return ::geteuid() == 0 ? "" : "needs root to act as a second user (uid 65534)";
}

namespace {

bool BecomeOtherUser() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) == 0 &&
         ::setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
}

std::optional<int> WaitForExit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace

std::optional<int> RunAsOtherUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (!BecomeOtherUser()) ::_exit(255);
    ::_exit(body() & 0xFF);
  }
  return WaitForExit(child);
}

std::optional<int> RunProgramAsOtherUser(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (!BecomeOtherUser()) ::_exit(255);
    ::execv(argv[0], argv.data());
    ::_exit(254);
  }
  return WaitForExit(child);
}

}  // namespace platform::fs::testing
