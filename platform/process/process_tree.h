// Ending a program this process started together with every program it started in turn, as
// closing a job object ends the processes in it. Programs are reached only through the handle the
// caller holds and the parent links of the processes below it, never by name: a process is taken
// as part of the tree only while its parent is held still and has not ended, so it cannot be a
// later process that got the number of one that ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

#include "platform/owned_fd.h"
#include "platform/process/process.h"

namespace platform::process {

// A started program held by a descriptor of the kernel's that names it and no later process with
// its id, whoever collects its exit status. Taken from the program's Process before its exit
// status is collected (right after it started), while its id is still its own.
class HeldProgram {
 public:
  explicit HeldProgram(const Process& program);
  pid_t pid() const { return pid_; }
  // True once it has ended (also when no descriptor could be had: nothing is known of it then).
  bool Ended() const;
  // Waits up to `time` for it to end; true once it has.
  bool WaitEnded(std::chrono::milliseconds time) const;
  int descriptor() const { return handle_.get(); }

 private:
  pid_t pid_;
  OwnedFd handle_;
};

struct TreeEndTimes {
  // How long the programs are given to end once asked (SIGTERM) before they are ended by force.
  std::chrono::milliseconds grace{2000};
  // How long ending the tree may take in all.
  std::chrono::milliseconds limit{10000};
};

// Holds the tree still (SIGSTOP, from the program down, so none of it starts another program
// meanwhile), asks every process of it to end, lets it run on, and ends by force (SIGKILL) what
// is left after the grace period, held still again with whatever it started meanwhile. Nothing is
// done when the program has ended already (what it left running is then no longer below it). The
// ids of the processes that still ran when the limit had passed, or could not be signalled: none
// when the whole tree has ended.
std::vector<pid_t> EndProcessTree(const HeldProgram& program, const TreeEndTimes& times = {});

}  // namespace platform::process
