#include "platform/process/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/owned_fd.h"
#include "platform/process/liveness.h"

namespace platform::process {

namespace {

using Clock = std::chrono::steady_clock;

// One process of the tree, held by a descriptor that names it and no later process with its id.
struct Member {
  pid_t pid;
  OwnedFd handle;
};

OwnedFd OpenHandle(pid_t pid) { return OwnedFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))); }

// False when the signal could not be sent (a process of another user): it then keeps running.
bool Send(const Member& member, int signal) {
  return syscall(SYS_pidfd_send_signal, member.handle.get(), signal, nullptr, 0) == 0 || errno == ESRCH;
}

bool HasEnded(int descriptor, int milliseconds = 0) {
  if (descriptor < 0) return true;
  pollfd ended{descriptor, POLLIN, 0};
  return poll(&ended, 1, milliseconds) > 0;
}

bool HasEnded(const Member& member) { return HasEnded(member.handle.get()); }

// The processes whose parent is `parent`, by a walk of /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    if (ParentProcess(static_cast<pid_t>(pid)) == parent) children.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return children;
}

// Waits until the member is held still or has ended; a process that does not stop by the
// deadline (one in an uninterruptible wait) is taken as it is.
void WaitStopped(const Member& member, Clock::time_point deadline) {
  while (!IsProcessStoppedOrEnded(member.pid) && !HasEnded(member) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool Holds(const std::vector<Member>& tree, pid_t pid) {
  return std::any_of(tree.begin(), tree.end(), [pid](const Member& member) { return member.pid == pid; });
}

// Holds the members of `tree` still and adds the processes below them, held still too, from the
// top down. A child found under a held parent is held by its own descriptor, and taken only when
// its parent is that parent and the parent has not ended after that was read: a parent held still
// neither starts nor collects a child, and while it runs its id is its own, so neither id can have
// passed to another process in between.
void HoldStillAndGather(std::vector<Member>& tree, Clock::time_point deadline) {
  for (std::size_t next = 0; next < tree.size(); ++next) {
    if (!Send(tree[next], SIGSTOP)) continue;
    WaitStopped(tree[next], deadline);
    const pid_t parent = tree[next].pid;
    for (pid_t child : ChildrenOf(parent)) {
      if (Holds(tree, child)) continue;
      OwnedFd handle = OpenHandle(child);
      if (!handle || ParentProcess(child) != parent) continue;
      if (HasEnded(tree[next])) break;
      tree.push_back(Member{child, std::move(handle)});
    }
  }
}

// Waits until every member has ended or the deadline has passed; the members that have not.
std::vector<Member*> WaitEnded(std::vector<Member>& tree, Clock::time_point deadline) {
  std::vector<Member*> running;
  for (Member& member : tree) running.push_back(&member);
  while (true) {
    running.erase(std::remove_if(running.begin(), running.end(), [](const Member* member) { return HasEnded(*member); }),
                  running.end());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (running.empty() || left <= 0) return running;
    std::vector<pollfd> waits;
    for (const Member* member : running) waits.push_back({member->handle.get(), POLLIN, 0});
    poll(waits.data(), waits.size(), static_cast<int>(std::min<long long>(left, 1000)));
  }
}

}  // namespace

HeldProgram::HeldProgram(const Process& program) : pid_(program.pid()), handle_(OpenHandle(program.pid())) {}

bool HeldProgram::Ended() const { return HasEnded(handle_.get()); }

bool HeldProgram::WaitEnded(std::chrono::milliseconds time) const {
  const Clock::time_point deadline = Clock::now() + time;
  while (!Ended()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    HasEnded(handle_.get(), static_cast<int>(std::min<long long>(left, 1000)));
  }
  return true;
}

std::vector<pid_t> EndProcessTree(const HeldProgram& program, const TreeEndTimes& times) {
  if (program.Ended()) return {};
  const Clock::time_point start = Clock::now();
  const Clock::time_point limit = start + times.limit;
  std::vector<Member> tree;
  tree.push_back(Member{program.pid(), OwnedFd(fcntl(program.descriptor(), F_DUPFD_CLOEXEC, 0))});
  if (!tree.front().handle) return {program.pid()};

  HoldStillAndGather(tree, limit);
  // Every process is asked before any runs on, so none runs on unasked.
  for (const Member& member : tree) Send(member, SIGTERM);
  for (const Member& member : tree) Send(member, SIGCONT);
  const std::vector<Member*> asked = WaitEnded(tree, std::min(limit, start + times.grace));

  // What ignored the request may have started programs meanwhile: held still again, with them.
  std::vector<Member> rest;
  for (Member* member : asked) rest.push_back(std::move(*member));
  HoldStillAndGather(rest, limit);
  for (const Member& member : rest) Send(member, SIGKILL);
  std::vector<pid_t> survivors;
  for (const Member* member : WaitEnded(rest, limit)) survivors.push_back(member->pid);
  return survivors;
}

}  // namespace platform::process
