/*
 * Starts child programs, waits for them and finds running ones by name. Start splits a command
 * line and fills a SpawnRequest; Spawn checks it, opens the redirected files, spawns the child and
 * hands its pid to a Process. From then on Wait and ExitCode both go through Reap, which collects
 * the exit status once and stores it, so they can be called repeatedly. The searches by image name
 * are separate: they read /proc and need no Process object.
 */
#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/fs/output_file.h"
#include "platform/fs/paths.h"
#include "platform/process/command_line.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

extern char** environ;

namespace platform::process {

namespace {

// No ended program reports this value: exit statuses stop at 255, and a signal gives 128 plus its
// number, such as 137 for SIGKILL.
constexpr DWORD kStillActive = 259;
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorDirectory = 267;

DWORD StatusToExitCode(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
  return kStillActive;
}

// The names a process goes by: its executable's file name and the file name it was started as.
// A script runs as its interpreter with the script as the next argument; the kernel names the
// process after the script (cut to 15 characters), which tells that argument apart.
std::vector<std::string> ImageNamesOf(const std::filesystem::path& entry) {
  std::vector<std::string> names;
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink(entry / "exe", error);
  if (!error) names.push_back(exe.filename().string());
  std::ifstream commandLine(entry / "cmdline", std::ios::binary);
  std::string first;
  std::string second;
  std::getline(commandLine, first, '\0');
  std::getline(commandLine, second, '\0');
  if (!first.empty()) names.push_back(std::filesystem::path(first).filename().string());
  std::ifstream commFile(entry / "comm");
  std::string comm;
  std::getline(commFile, comm);
  const std::string script = std::filesystem::path(second).filename().string();
  // A script `collect_samples.sh` has the comm `collect_samples`, a prefix of the second
  // argument's file name. An empty comm would be a prefix of anything, hence the first test.
  if (!comm.empty() && script.rfind(comm, 0) == 0) names.push_back(script);
  return names;
}

template <typename Visit>
void ForEachOwnProcess(std::string_view imageName, Visit visit) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  const uid_t self = geteuid();
  const pid_t own = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == own) continue;
    const std::filesystem::path folder = std::filesystem::path("/proc") / entry->d_name;
    struct stat status {};
    // A process that ended since the folder was listed fails the stat and is passed over.
    if (stat(folder.c_str(), &status) != 0 || status.st_uid != self) continue;
    for (const std::string& name : ImageNamesOf(folder)) {
      if (SameImageName(name, imageName)) {
        visit(static_cast<pid_t>(pid));
        // Several names may match; one visit per process keeps the count in KillByImageName right.
        break;
      }
    }
  }
  closedir(proc);
}

}  // namespace

Process::~Process() {
  if (ended_) return;
  // Closing the handle does not end the program; its exit status is still collected.
  const pid_t pid = pid_;
  // The thread gets a copy of the pid because this object is gone while it waits. Without the
  // wait, an ended child would stay a zombie for as long as this process runs.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool Process::Reap(bool block) {
  // Once collected, the pid may be given to another process, so waitpid must not be called for it
  // again.
  if (ended_) return true;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (result < 0 && errno == EINTR);
  // Without blocking, waitpid gives 0 while the child still runs; that and an error both end here,
  // with nothing stored.
  if (result != pid_) return false;
  ended_ = true;
  exitCode_ = StatusToExitCode(status);
  return true;
}

DWORD Process::Wait(DWORD milliseconds) {
  if (Reap(false)) return WAIT_OBJECT_0;
  if (milliseconds == INFINITE) return Reap(true) ? WAIT_OBJECT_0 : WAIT_FAILED;
  const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (descriptor >= 0) {
    pollfd ready{descriptor, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(milliseconds));
    close(descriptor);
    // The descriptor turns readable when the process ends, so this blocking call returns at once.
    if (polled > 0 && Reap(true)) return WAIT_OBJECT_0;
    return Reap(false) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
  // Without a pidfd the child is polled every 5 ms until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Reap(false)) return WAIT_OBJECT_0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last look catches an end during the final sleep.
  return Reap(false) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD Process::ExitCode() {
  Reap(false);
  return ended_ ? exitCode_ : kStillActive;
}

std::unique_ptr<Process> Start(std::u16string_view commandLine, std::u16string_view workingFolder, Show show) {
  const std::vector<std::u16string> words = SplitCommandLine(commandLine);
  if (words.empty()) {
    error::SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  SpawnRequest request;
  request.program = ProgramForImage(words.front());
  if (!workingFolder.empty()) request.workingFolder = fs::ToNativePath(workingFolder).string();
  request.show = show;
  for (std::size_t i = 1; i < words.size(); ++i) request.arguments.push_back(text::Utf16ToUtf8(words[i]));
  return Spawn(request);
}

namespace {

// A name in `added` replaces the inherited entry instead of standing beside it: A=1 and B=2 with
// A=3 added give B=2, A=3.
std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : added) replaced = replaced || key == name;
    if (!replaced) merged.emplace_back(text);
  }
  for (const auto& [key, value] : added) merged.push_back(key + "=" + value);
  return merged;
}

}  // namespace

// Returns null with the last error set on failure. Program and working folder are checked before a
// file is opened, so a request refused for either leaves the output files untouched.
std::unique_ptr<Process> Spawn(const SpawnRequest& request) {
  if (request.program.empty()) {
    error::SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  // A relative program is the caller's, as on Windows: the child changes into its working
  // folder before the program is looked up, where another file of that name may wait.
  std::error_code noFolder;
  const std::string program = std::filesystem::absolute(request.program, noFolder).string();
  if (noFolder || access(program.c_str(), X_OK) != 0) {
    error::SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  if (!request.workingFolder.empty() && !std::filesystem::is_directory(request.workingFolder)) {
    error::SetLastError(kErrorDirectory);
    return nullptr;
  }
  std::vector<std::string> arguments = {request.program};
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, which must not change or go away before
  // posix_spawn returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = MergedEnvironment(request.environment);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int output = -1;
  if (!request.outputFile.empty()) {
    // Never through a link nor into a FIFO: one planted in a shared folder would turn the output
    // onto any file the caller may write, or block the caller for ever.
    output = fs::OpenOutputFile(request.outputFile, request.appendOutput ? fs::OutputAccess::kAppend
                                                                          : fs::OutputAccess::kWrite);
    if (output < 0) {
      error::SetLastError(error::FromErrno(errno));
      return nullptr;
    }
  }
  int errors = -1;
  if (!request.errorFile.empty()) {
    errors = fs::OpenOutputFile(request.errorFile, fs::OutputAccess::kWrite);  // as the output file
    if (errors < 0) {
      error::SetLastError(error::FromErrno(errno));
      if (output >= 0) close(output);
      return nullptr;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added. The output files are already open here, so
  // the change of folder does not affect how their paths are read.
  if (!request.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
  // A hidden program has no console to read from.
  if (request.show == Show::kHidden) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies by now; these would otherwise stay open in the caller.
  if (output >= 0) close(output);
  if (errors >= 0) close(errors);
  if (failed != 0) {
    error::SetLastError(failed == ENOENT ? kErrorFileNotFound : error::FromErrno(failed));
    return nullptr;
  }
  return std::make_unique<Process>(pid);
}

bool IsImageRunning(std::string_view imageName) {
  bool found = false;
  ForEachOwnProcess(imageName, [&](pid_t) { found = true; });
  return found;
}

int KillByImageName(std::string_view imageName) {
  int ended = 0;
  ForEachOwnProcess(imageName, [&](pid_t pid) {
    // Counts signals that were accepted; it does not wait for the processes to be gone.
    if (kill(pid, SIGKILL) == 0) ++ended;
  });
  return ended;
}

}  // namespace platform::process
