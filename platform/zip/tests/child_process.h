// Runs another program for a test and collects its exit code and output (stdout and stderr).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::testing {

struct ProgramResult {
  int exitCode = -1;  // -1 when it could not start or did not exit normally
  std::string output;
};

class ChildProcess {
 public:
  // Starts `arguments[0]` (looked up in PATH when it has no "/") with the test's environment.
  explicit ChildProcess(const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads the output to its end and waits for the exit.
  ProgramResult Wait();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string startFailure_;
};

inline ProgramResult RunProgram(const std::vector<std::string>& arguments) {
  return ChildProcess(arguments).Wait();
}

}  // namespace platform::testing
