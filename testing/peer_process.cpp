/*
 * Starts another program with redirected streams, exchanges text with it and collects how it
 * ended. The constructor turns the options into spawn file actions and keeps the test's pipe ends
 * in input_ and output_, where -1 means closed. ReadLine and ReadToEnd share pending_, the bytes
 * read but not yet returned. All waiting ends in WaitStatus, which reaps the peer, stores its
 * status and sets pid_ to -1, so that later calls neither wait again nor signal a reused pid.
 */
#include "testing/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

extern char** environ;

namespace korvo::testing {
namespace {

// Resetting to -1 makes a second close do nothing, rather than close a number since given to
// another file.
void CloseIfOpen(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

// The spawn's file actions, destroyed on every path out.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::filesystem::path TestProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

PeerProcess::PeerProcess(const std::filesystem::path& program, std::vector<std::string> arguments,
                         PeerOptions options) {
  // "peer" becomes a path in the test program's folder, "./peer" stays as it is, and with FromPath
  // "peer" is left for posix_spawnp to look up.
  const bool bare = program.string().find('/') == std::string::npos;
  program_ = bare && !options.lookUpInPath ? (TestProgramFolder() / program).string() : program.string();
  int toPeer[2] = {-1, -1};
  int fromPeer[2] = {-1, -1};
  // O_CLOEXEC keeps the original pipe ends out of the peer; the dup2 copies lose the flag and stay
  // open. A peer holding the write end of its own input would not see it end when the test closes
  // input_.
  if ((options.pipeInput && ::pipe2(toPeer, O_CLOEXEC) != 0) ||
      (options.pipeOutput && ::pipe2(fromPeer, O_CLOEXEC) != 0)) {
    // Saved before the closes below, which may change errno.
    startError_ = errno;
    for (int* end : {&toPeer[0], &toPeer[1], &fromPeer[0], &fromPeer[1]}) CloseIfOpen(*end);
    return;
  }
  FileActions actions;
  // File actions run in the order added, so relative stream files below are opened from the
  // working folder.
  if (!options.workingFolder.empty())
    posix_spawn_file_actions_addchdir_np(actions.get(), options.workingFolder.c_str());
  if (options.pipeInput) posix_spawn_file_actions_adddup2(actions.get(), toPeer[0], STDIN_FILENO);
  if (options.pipeOutput) {
    posix_spawn_file_actions_adddup2(actions.get(), fromPeer[1], STDOUT_FILENO);
    if (options.outputTakesErrors) posix_spawn_file_actions_adddup2(actions.get(), fromPeer[1], STDERR_FILENO);
  }
  // Added after the pipe copies, so a file wins when a stream is given both.
  if (!options.inputFile.empty()) {
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, options.inputFile.c_str(), O_RDONLY, 0);
  }
  if (!options.outputFile.empty()) {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, options.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (!options.errorFile.empty()) {
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, options.errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // The program takes its place as argv[0] before any pointer is taken, since the insertion may
  // move the strings.
  arguments.insert(arguments.begin(), program_);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  startError_ = options.lookUpInPath
                    ? ::posix_spawnp(&pid_, program_.c_str(), actions.get(), nullptr, argv.data(), environ)
                    : ::posix_spawn(&pid_, program_.c_str(), actions.get(), nullptr, argv.data(), environ);
  // The peer's ends must be closed here: while the test held the write end of the output, reading
  // would not reach its end.
  CloseIfOpen(toPeer[0]);
  CloseIfOpen(fromPeer[1]);
  input_ = toPeer[1];
  output_ = fromPeer[0];
  if (startError_ != 0) {
    // A failed spawn leaves the pid unspecified, so it is reset before other methods rely on it.
    pid_ = -1;
    CloseInput();
    CloseOutput();
  }
}

PeerProcess::~PeerProcess() {
  CloseInput();
  CloseOutput();
  if (pid_ > 0) {
    Kill();
    WaitStatus();
  }
}

// Pipes may take part of the data: if 60 of 100 bytes go, the loop sends the other 40. Empty input
// returns true even with the pipe closed.
bool PeerProcess::Write(std::string_view bytes) {
  while (!bytes.empty() && input_ >= 0) {
    const ssize_t put = ::write(input_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return bytes.empty();
}

void PeerProcess::CloseInput() { CloseIfOpen(input_); }

std::optional<std::string> PeerProcess::ReadLine(std::chrono::milliseconds patience) {
  // The limit is fixed once, so interrupted calls and partial lines share one patience.
  const auto limit = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Looked at before the time, so a buffered line is returned even with no patience left. From
    // "ab\ncd" it returns "ab" and keeps "cd", which ReadToEnd can still return if no newline
    // follows.
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    if (output_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd ready{output_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char chunk[256];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string PeerProcess::ReadToEnd() {
  std::string text = std::move(pending_);
  pending_.clear();
  char chunk[4096];
  while (output_ >= 0) {
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

void PeerProcess::CloseOutput() { CloseIfOpen(output_); }

void PeerProcess::Kill(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

// After the first wait, or when nothing started, the stored status is returned, so calling again
// does no harm.
int PeerProcess::WaitStatus() {
  if (pid_ <= 0) return status_;
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  waited_ = true;
  status_ = reaped > 0 ? status : -1;
  return status_;
}

int PeerProcess::Wait() {
  // -1 has to be ruled out first, as it is not a wait status the macros can take apart.
  const int status = WaitStatus();
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> PeerProcess::WaitStatusFor(std::chrono::milliseconds patience) {
  if (pid_ <= 0) return status_;
  // A descriptor that turns readable when the peer ends: no polling of waitpid.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // Without the descriptor the answer is the same as for a peer still running.
  if (ended < 0) return std::nullopt;
  const auto limit = std::chrono::steady_clock::now() + patience;
  int polled = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    pollfd ready{ended, POLLIN, 0};
    // Clamped to 0 because a negative time-out would make poll wait without limit.
    polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (polled >= 0 || errno != EINTR) break;
  }
  ::close(ended);
  if (polled <= 0) return std::nullopt;
  // The peer has already ended, so this reaps it without blocking.
  return WaitStatus();
}

// A peer that ends within the grace keeps its own status; otherwise the status usually shows
// SIGKILL.
int PeerProcess::EndByClosingInput(std::chrono::milliseconds grace) {
  CloseInput();
  if (const std::optional<int> status = WaitStatusFor(grace)) return *status;
  Kill();
  return WaitStatus();
}

ProgramResult PeerProcess::Finish() {
  ProgramResult result;
  // Read before waiting: a peer blocked on a full pipe would not exit while nobody reads.
  result.output = ReadToEnd();
  result.exitCode = Wait();
  return result;
}

int ShellExitCode(int waitStatus) {
  if (waitStatus == -1) return -1;
  // Exit code 3 gives 3, and an end by SIGKILL (9) gives 137.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

ProgramResult RunProgram(const std::vector<std::string>& arguments, bool withErrors) {
  // With no program to name, the default result stands: exit code -1 and no output.
  if (arguments.empty()) return {};
  PeerProcess program(arguments[0], {arguments.begin() + 1, arguments.end()},
                      PeerOptions().FromPath().PipedOutput(withErrors));
  if (!program.started()) {
    return {.exitCode = -1, .output = "cannot start " + arguments[0] + ": " + std::strerror(program.startError())};
  }
  return program.Finish();
}

}  // namespace korvo::testing
