// Starting other programs as Windows does for the desktop tool: a command line run hidden (or
// shown) in a working folder, waited for with a time-out, its exit code read; and programs found
// or ended by image name, as a process snapshot and "taskkill /IM <name> /F" do.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace platform::process {

enum class Show { kHidden, kNormal };

class Process {
 public:
  explicit Process(pid_t pid) : pid_(pid) {}
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // WAIT_OBJECT_0 once it has ended, WAIT_TIMEOUT (INFINITE waits for ever).
  DWORD Wait(DWORD milliseconds);
  // STILL_ACTIVE (259) while it runs; its exit status, or 128 + signal when a signal ended it.
  DWORD ExitCode();

 private:
  bool Reap(bool block);

  pid_t pid_;
  bool ended_ = false;
  DWORD exitCode_ = 259;
};

// Runs the program the command line names (first argument; "X.exe" is the program X, found in
// this program's folder first, then on PATH) with the remaining arguments, never through a shell.
// An empty working folder keeps the current one. Null with the last error set (2: no such
// program, 267: no such folder) when it cannot start.
std::unique_ptr<Process> Start(std::u16string_view commandLine, std::u16string_view workingFolder, Show show);

// A program started from words already split: what a batch line or a caller with its own
// arguments needs. Paths are native; the environment entries are added to (or replace those of)
// this process's environment; standard output goes to `outputFile` when one is named, standard
// error to `errorFile` (made anew) when one is named.
struct SpawnRequest {
  std::string program;
  std::vector<std::string> arguments;
  std::string workingFolder;
  Show show = Show::kHidden;
  std::vector<std::pair<std::string, std::string>> environment;
  std::string outputFile;
  bool appendOutput = false;
  std::string errorFile;
};
// Null with the last error set when it cannot start (2: no such program, 267: no such folder,
// else the reason the output file could not be opened).
std::unique_ptr<Process> Spawn(const SpawnRequest& request);

// True when a process of this user runs the image (compared without case and without ".exe").
bool IsImageRunning(std::string_view imageName);
// Ends every process of this user that runs the image with SIGKILL; the number ended.
int KillByImageName(std::string_view imageName);

}  // namespace platform::process
