#include "platform/fs/tests/other_user_peer.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/fs/tests/other_user.h"

namespace platform::fs::testing {

OtherUserPeer::OtherUserPeer(std::function<int()> act) : act_(std::move(act)) {
  if (::pipe2(told_, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) return;
  // RunAsOtherUser waits for its child: a thread of its own waits here.
  thread_ = std::thread([this] {
    RunAsOtherUser([this] {
      ::close(release_[1]);  // the fork's copy: only the test's close must end the wait below
      ::close(told_[0]);
      const int answer = act_();
      if (::write(told_[1], &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) return 1;
      char ignored;
      while (::read(release_[0], &ignored, 1) > 0) {
      }
      return 0;
    });
    ::close(told_[1]);  // a child that ended without answering ends the test's read
  });
}

OtherUserPeer::~OtherUserPeer() {
  ::close(release_[1]);
  if (thread_.joinable()) {
    thread_.join();  // the thread closed the answer's write end
  } else {
    ::close(told_[1]);
  }
  for (const int fd : {told_[0], release_[0]}) ::close(fd);
}

std::optional<int> OtherUserPeer::Acted() {
  int answer = 0;
  if (::read(told_[0], &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) return std::nullopt;
  return answer;
}

}  // namespace platform::fs::testing
