// Whether a process runs: this one, a child that runs, one killed and not yet reaped (a
// zombie), one reaped, and a process id that now names a later process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/liveness.h"
#include "testing/peer_process.h"

namespace platform::process {
namespace {

using korvo::testing::PeerOptions;
using korvo::testing::PeerProcess;

TEST(ProcessLiveness, ARunningProcessLivesUnderItsOwnStartTimeOnly) {
  const std::uint64_t started = ProcessStartTime(getpid());
  ASSERT_NE(started, 0u);
  EXPECT_TRUE(IsProcessAlive(getpid(), started));
  EXPECT_TRUE(IsProcessAlive(getpid(), 0));
  EXPECT_FALSE(IsProcessAlive(getpid(), started + 1)) << "a later process under the same id";
  EXPECT_FALSE(IsProcessAlive(0, 0));
  EXPECT_FALSE(IsProcessAlive(-1, 0));
  EXPECT_EQ(ProcessStartTime(-1), 0u);
}

TEST(ProcessLiveness, AKilledChildIsDeadBeforeAndAfterItIsReaped) {
  PeerProcess child("sleep", {"60"}, PeerOptions().FromPath());
  ASSERT_TRUE(child.started());
  const std::uint64_t started = ProcessStartTime(child.pid());
  ASSERT_NE(started, 0u);
  EXPECT_TRUE(IsProcessAlive(child.pid(), started));

  child.Kill();
  // Waits for the end but leaves the exit status uncollected: the child stays a zombie.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(ProcessStartTime(child.pid()), started) << "the zombie's entry is still there";
  EXPECT_FALSE(IsProcessAlive(child.pid(), started));
  EXPECT_FALSE(IsProcessAlive(child.pid(), 0));

  const pid_t pid = child.pid();
  child.WaitStatus();
  EXPECT_FALSE(IsProcessAlive(pid, started));
}

}  // namespace
}  // namespace platform::process
