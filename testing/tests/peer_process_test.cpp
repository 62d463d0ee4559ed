// How a peer's end is seen: its exit code or the signal that ended it, a bounded wait that tells a
// hung peer, and a peer asked to end by closing its input (killed when it does not).
#include "testing/peer_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korvo::testing {
namespace {

using namespace std::chrono_literals;

struct EndCase {
  const char* what;
  std::vector<std::string> command;  // a tool from PATH and its arguments
  std::function<int(PeerProcess&)> end;
  int shellExitCode;
};

TEST(PeerProcessTest, TheEndOfAPeerAsAShellTellsIt) {
  const EndCase cases[] = {
      {"exits 0", {"true"}, [](PeerProcess& peer) { return peer.WaitStatusFor(kPeerPatience).value_or(-2); }, 0},
      {"exits 1", {"false"}, [](PeerProcess& peer) { return peer.WaitStatusFor(kPeerPatience).value_or(-2); }, 1},
      {"killed with a signal of the test's choice",
       {"sleep", "600"},
       [](PeerProcess& peer) {
         peer.Kill(SIGTERM);
         return peer.WaitStatus();
       },
       128 + SIGTERM},
      {"ends once its input closes",
       {"cat"},
       [](PeerProcess& peer) { return peer.EndByClosingInput(kPeerPatience); },
       0},
      {"does not read its input: killed after the grace",
       {"sleep", "600"},
       [](PeerProcess& peer) { return peer.EndByClosingInput(50ms); },
       128 + SIGKILL},
  };
  for (const EndCase& test : cases) {
    PeerProcess peer(test.command[0], {test.command.begin() + 1, test.command.end()},
                     PeerOptions().FromPath().PipedInput());
    ASSERT_TRUE(peer.started()) << test.what;
    EXPECT_EQ(ShellExitCode(test.end(peer)), test.shellExitCode) << test.what;
    EXPECT_EQ(peer.pid(), -1) << test.what << ": reaped";
  }
  EXPECT_EQ(ShellExitCode(-1), -1);
}

TEST(PeerProcessTest, ABoundedWaitOnAPeerThatStillRunsTellsItAndLeavesItRunning) {
  PeerProcess peer("sleep", {"600"}, PeerOptions().FromPath());
  ASSERT_TRUE(peer.started());
  EXPECT_EQ(peer.WaitStatusFor(100ms), std::nullopt);
  EXPECT_GT(peer.pid(), 0);
  peer.Kill();
  EXPECT_EQ(ShellExitCode(peer.WaitStatus()), 128 + SIGKILL);
}

TEST(PeerProcessTest, FinishCollectsTheOutputOfAPeerThatRanBesideTheTest) {
  PeerProcess peer("cat", {}, PeerOptions().FromPath().PipedInput().PipedOutput());
  ASSERT_TRUE(peer.Write("first\nsecond"));
  EXPECT_EQ(peer.ReadLine(), "first");
  peer.CloseInput();
  const ProgramResult result = peer.Finish();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "second");
}

}  // namespace
}  // namespace korvo::testing
