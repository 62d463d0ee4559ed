// Starting a program as a user, through the launcher korvo_runas: it takes the user's uid and
// gid (when we run as root), starts the program and reports its id or why it did not start,
// then exits at once, so the program never becomes a child left for us to reap.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/paths.h"
#include "platform/kernel_object.h"
#include "platform/scope_exit.h"
#include "platform/service/program_file.h"
#include "platform/service/sessions.h"
#include "platform/service/user_token.h"
#include "platform/text/codec.h"

extern char** environ;

namespace platform::service {
namespace {

// Identifies a started program; nothing to wait on, as the program is not our child.
class StartedProcess : public KernelObject {
 public:
  explicit StartedProcess(DWORD id) : id_(id) {}
  DWORD id() const { return id_; }

 private:
  DWORD id_;
};

bool Fail(DWORD code) {
  error::SetLastError(code);
  return false;
}

std::vector<std::string> EnvironmentOf(const void* block, DWORD creationFlags) {
  std::vector<std::string> variables;
  if (block == nullptr) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      variables.emplace_back(*entry);
    }
  } else if ((creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0) {
    for (const auto* entry = static_cast<const char16_t*>(block); *entry != 0;) {
      const std::u16string_view variable(entry);
      variables.push_back(text::Utf16ToUtf8(variable));
      entry += variable.size() + 1;
    }
  } else {
    for (const auto* entry = static_cast<const char*>(block); *entry != 0;) {
      const std::string_view variable(entry);
      variables.emplace_back(variable);
      entry += variable.size() + 1;
    }
  }
  return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

bool CreateProcessAsUser(HANDLE token, const char16_t* applicationName, char16_t* commandLine,
                         SECURITY_ATTRIBUTES* /*processAttributes*/, SECURITY_ATTRIBUTES* /*threadAttributes*/,
                         BOOL /*inheritHandles*/, DWORD creationFlags, void* environment,
                         const char16_t* currentDirectory, STARTUPINFOW* startupInfo,
                         PROCESS_INFORMATION* processInformation) {
  const auto* user = dynamic_cast<const UserToken*>(token);
  if (user == nullptr) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  if (startupInfo == nullptr || processInformation == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::vector<std::u16string> arguments = SplitCommandLine(commandLine != nullptr ? commandLine : u"");
  const std::u16string program =
      applicationName != nullptr ? std::u16string(applicationName) : (arguments.empty() ? u"" : arguments[0]);
  if (program.empty()) {
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  const std::filesystem::path programFile = ProgramFile(program);
  const std::filesystem::path launcher = fs::ProgramFolder() / "korvo_runas";
  std::error_code ignored;
  if (!std::filesystem::exists(launcher, ignored)) {
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  // Only root may become another user; anyone else starts the program as itself.
  const UserIdentity& identity = user->identity();
  const bool switchUser = geteuid() == 0 && identity.uid != 0;
  std::vector<std::string> launcherArguments = {
      launcher.string(),
      currentDirectory != nullptr ? fs::ToNativePath(currentDirectory).string() : "-",
      switchUser ? std::to_string(identity.uid) : "-",
      switchUser ? std::to_string(identity.gid) : "-",
      switchUser ? identity.name : "-",
      programFile.string(),
  };
  // The command line's first word is the program's own name (its argv[0]), also when the program
  // is named apart: the program is given the words after it.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    launcherArguments.push_back(text::Utf16ToUtf8(arguments[i]));
  }
  std::vector<std::string> variables = EnvironmentOf(environment, creationFlags);
  std::vector<char*> argv = Pointers(launcherArguments);
  std::vector<char*> envp = Pointers(variables);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return Fail(error::SetLastErrorFromErrno());
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], 3);
  pid_t launcherId = -1;
  const int spawned = posix_spawn(&launcherId, launcher.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  const ScopeExit closeReport([&report] { close(report[0]); });
  if (spawned != 0) {
    return Fail(error::FromErrno(spawned));
  }
  // "<pid> <errno>" once the program was started (errno 0) or could not be.
  std::string text;
  char chunk[64];
  for (;;) {
    const ssize_t n = read(report[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (waitpid(launcherId, &status, 0) < 0 && errno == EINTR) {
  }
  char* end = nullptr;
  const long programId = std::strtol(text.c_str(), &end, 10);
  const int startError = end != nullptr && end != text.c_str() ? static_cast<int>(std::strtol(end, nullptr, 10)) : EIO;
  if (startError != 0 || programId <= 0) {
    return Fail(error::FromErrno(startError != 0 ? startError : EIO));
  }
  processInformation->hProcess = new StartedProcess(static_cast<DWORD>(programId));
  processInformation->hThread = new StartedProcess(static_cast<DWORD>(programId));
  processInformation->dwProcessId = static_cast<DWORD>(programId);
  processInformation->dwThreadId = static_cast<DWORD>(programId);
  error::SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace platform::service
