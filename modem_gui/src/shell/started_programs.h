// The programs the tool starts. Most end by themselves and are left to it; the programs of a
// collection that run until they are stopped (the capture programs and the start batch) are held
// by their handles for as long as the tool runs, so that when it exits whatever of them still
// runs is ended with all it started, rather than left writing logs after the window closed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/process/process_tree.h"

namespace quorvane {

class StartedPrograms {
 public:
  explicit StartedPrograms(platform::process::TreeEndTimes times = {}) : times_(times) {}

  // Starts an 8-bit command line hidden or in a normal window and leaves it to end by itself.
  // False, with the last error set, when it could not be started.
  static bool Run(const std::string& commandLine, bool hidden);
  // Starts a program hidden that runs until the tool stops it, and holds it. `endsAloneWithin`:
  // the time it is given at exit to end by itself, for a program that ends on a mark the tool
  // clears first. False, with the last error set, when it could not be started.
  bool RunUntilStopped(const std::string& commandLine, std::chrono::milliseconds endsAloneWithin);
  // Holds a program started elsewhere (the start batch's runner), named `name` in messages.
  void Hold(std::u16string name, const platform::process::Process& program,
            std::chrono::milliseconds endsAloneWithin = {});

  // Ends every held program that still runs, with all it started: each is first given its time
  // to end by itself, then asked to end and, after a grace period, ended by force. Nothing is
  // held afterwards. Each process that could not be ended, as "<name> (process <id>)" or "a
  // program started by <name> (process <id>)".
  std::vector<std::u16string> EndRunning();

 private:
  struct Held {
    std::u16string name;
    platform::process::HeldProgram program;
    std::chrono::milliseconds endsAloneWithin;
  };

  platform::process::TreeEndTimes times_;
  std::vector<Held> held_;
};

}  // namespace quorvane
