// Another program started for a test: a peer built beside the test program, a tool from PATH,
// or a program of the build folder run as a user would run it. Started with posix_spawn, never
// fork, as the test process may already run threads; killed and reaped if it still runs when
// the object goes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::testing {

// Generous bounds for reads from a peer: peers start slowly under the sanitizers on a loaded machine.
inline constexpr std::chrono::milliseconds kPeerPatience{30'000};

struct ProgramResult {
  int exitCode = -1;  // -1 when it could not start or did not exit normally
  std::string output;
};

// How a peer is started; set through the chained calls, e.g. PeerOptions().PipedInput().PipedOutput().
struct PeerOptions {
  // Runs in `folder` instead of the test's own working folder.
  PeerOptions& InFolder(std::filesystem::path folder) {
    workingFolder = std::move(folder);
    return *this;
  }
  // A name without "/" is looked up in PATH, not beside the test program.
  PeerOptions& FromPath() {
    lookUpInPath = true;
    return *this;
  }
  // The test writes the peer's standard input.
  PeerOptions& PipedInput() {
    pipeInput = true;
    return *this;
  }
  // The test reads the peer's standard output (and its standard error with it, when asked).
  PeerOptions& PipedOutput(bool withErrors = false) {
    pipeOutput = true;
    outputTakesErrors = withErrors;
    return *this;
  }
  // Standard streams from and to files.
  PeerOptions& InputFrom(std::filesystem::path file) {
    inputFile = std::move(file);
    return *this;
  }
  PeerOptions& OutputTo(std::filesystem::path file) {
    outputFile = std::move(file);
    return *this;
  }
  PeerOptions& ErrorsTo(std::filesystem::path file) {
    errorFile = std::move(file);
    return *this;
  }

  std::filesystem::path workingFolder;
  bool lookUpInPath = false;
  bool pipeInput = false;
  bool pipeOutput = false;
  bool outputTakesErrors = false;
  std::filesystem::path inputFile;
  std::filesystem::path outputFile;
  std::filesystem::path errorFile;
};

class PeerProcess {
 public:
  // `program`: a path when it holds a "/", else a program in the test program's own folder
  // (or in PATH, by the options).
  PeerProcess(const std::filesystem::path& program, std::vector<std::string> arguments, PeerOptions options = {});
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0 || waited_; }
  int startError() const { return startError_; }  // errno of the failed start, 0 when it started
  pid_t pid() const { return pid_; }
  // The read end of a piped output, for a test or benchmark that reads the raw bytes itself
  // (ReadLine and ReadToEnd keep their own buffer: mix them with it only at a line's end).
  int outputDescriptor() const { return output_; }
  const std::string& program() const { return program_; }

  // False when the peer's input is not open or the peer stopped reading.
  bool Write(std::string_view bytes);
  void CloseInput();
  // The next line of the peer's output without its newline; nothing at its end or after `patience`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds patience = kPeerPatience);
  // The output up to its end (the peer closed it or ended).
  std::string ReadToEnd();
  void CloseOutput();

  void Kill(int signal = SIGKILL) const;
  // Waits for the end: the wait status (-1 when never started).
  int WaitStatus();
  // Waits for the end: the exit code, or -1 when it did not exit normally (or never started).
  int Wait();
  // As WaitStatus, but nothing while the peer still runs after `patience`: a hung peer fails the
  // test instead of hanging it.
  std::optional<int> WaitStatusFor(std::chrono::milliseconds patience);
  // Closes the peer's input, which asks a peer that reads it to end, and gives it `grace` to end
  // on its own before it is killed: the wait status.
  int EndByClosingInput(std::chrono::milliseconds grace);
  // Reads the output to its end and waits for the exit, for a peer that ran beside the test.
  ProgramResult Finish();

 private:
  std::string program_;
  pid_t pid_ = -1;
  int startError_ = 0;
  bool waited_ = false;
  int status_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;  // output read past the last line returned
};

// The exit code of a wait status, or 128 + the signal that ended the process, as a shell tells
// them (-1 for -1).
int ShellExitCode(int waitStatus);

// Runs a program to its end (`arguments[0]`: a path, or a name looked up in PATH) and collects
// its exit code and output, standard error included unless `withErrors` is false.
ProgramResult RunProgram(const std::vector<std::string>& arguments, bool withErrors = true);

// The folder of the running test program, where its peers are built.
std::filesystem::path TestProgramFolder();

}  // namespace korvo::testing
