// A second local user that acts and then stays, for as long as a test needs it there: holding a
// FIFO it fed, a port it listens on. Built on other_user.h; only root can act as the other user.
#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace platform::fs::testing {

class OtherUserPeer {
 public:
  // Runs `act` as the other user in a forked child, which then waits, keeping what it opened,
  // until the object goes. `act` keeps to system calls and memory prepared before the fork.
  explicit OtherUserPeer(std::function<int()> act);
  ~OtherUserPeer();
  OtherUserPeer(const OtherUserPeer&) = delete;
  OtherUserPeer& operator=(const OtherUserPeer&) = delete;

  // Waits until `act` has run: its answer, or nothing when the child could not start or act.
  std::optional<int> Acted();

 private:
  std::function<int()> act_;
  int told_[2] = {-1, -1};     // the child's answer
  int release_[2] = {-1, -1};  // closed by the test to let the child end
  std::thread thread_;
};

}  // namespace platform::fs::testing
