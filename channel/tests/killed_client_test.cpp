// Processes killed (SIGKILL) while they own a session or are attached to one: the library
// notices them at the next attach or open and gives back what they held.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "phy/kalvex_errno.h"
#include "phy/library_lifecycle.h"
#include "platform/ipc/object_name.h"
#include "session_fixture.h"
#include "testing/peer_process.h"
#include "transport/channel_handle.h"
#include "transport/channel_ops.h"

namespace {

using kalvex::testing::Piped;
using kalvex::testing::SessionTest;
using korvo::testing::PeerProcess;
using korvo::testing::ShellExitCode;

constexpr const char* kRules = "exact at+cgmr => \\r\\n+CGMR: 1.0\\r\\n\\r\\nOK\\r\\n\n";

// Files of named objects of this test's namespace still in the object folder (the namespace lock
// aside).
std::vector<std::string> LeftoverObjects(const std::string& ns) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(platform::ipc::ObjectFolder(), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = it->path().string();
    const std::string name = it->path().filename().string();
    if (it->is_regular_file() && name.starts_with(ns + ".") && !name.ends_with("lock")) found.push_back(path);
  }
  return found;
}

class KilledClientTest : public SessionTest {
 protected:
  // A command on `handle` answered with OK.
  static bool Exchange(std::uint32_t handle, const char* command) {
    char reply[200] = {};
    return KALVEX_send(handle, command, -1) > 0 && KALVEX_recv(handle, reply, sizeof reply) == 0;
  }
};

TEST_F(KilledClientTest, FortyAttachedProcessesKilledInTurnLeaveTheOwnerWorking) {
  StartModem(kRules);
  ASSERT_EQ(Open(), 0);
  const auto mine = static_cast<std::uint32_t>(KALVEX_DedChOpen(0));
  ASSERT_EQ(kalvex::HandleChannel(mine), 1u);
  for (int round = 0; round < 40; ++round) {
    PeerProcess peer("kalvex_session_peer", {"COM5", "--dedicated-only"}, Piped());
    // Each peer gets the bit and the channel of the one killed before it.
    ASSERT_EQ(peer.ReadLine(), "attached 0") << "round " << round;
    ASSERT_EQ(peer.ReadLine(), "ded " + std::to_string(2u << 28) + " 0") << "round " << round;
    peer.Kill();
    ASSERT_EQ(ShellExitCode(peer.WaitStatus()), 128 + SIGKILL);
  }
  EXPECT_TRUE(Exchange(0, "at+cgmr"));
  EXPECT_TRUE(Exchange(mine, "at@nvm:owner?"));
  EXPECT_EQ(kalvex_ph_sessions()[0].owner, kalvex_client_bit());
}

struct KilledOwnerCase {
  const char* name;
  bool attachedBeforeTheKill;
  bool reapedBeforeTheOpen;  // else the owner is still a zombie when the next process opens
};

class KilledOwnerTest : public KilledClientTest, public ::testing::WithParamInterface<KilledOwnerCase> {};

TEST_P(KilledOwnerTest, NextOpenTakesThePortOverAndNothingOfTheDeadOwnerStays) {
  StartModem(kRules);
  PeerProcess owner("kalvex_owner_peer", {"COM5"}, Piped());
  ASSERT_EQ(owner.ReadLine(), "open 0");
  if (GetParam().attachedBeforeTheKill) {
    ASSERT_EQ(Open(), 0);
  }
  owner.Kill();
  if (GetParam().reapedBeforeTheOpen) {
    ASSERT_EQ(ShellExitCode(owner.WaitStatus()), 128 + SIGKILL);
  } else {
    // Waits until the owner has ended, leaving its exit status uncollected.
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(owner.pid()), &ended, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(ended.si_status, SIGKILL);
  }

  ASSERT_EQ(Open(), 0) << KALVEX_errno();
  EXPECT_EQ(kalvex_ph_sessions()[0].owner, kalvex_client_bit());
  EXPECT_TRUE(Exchange(0, "at+cgmr"));
  const auto channel = static_cast<std::uint32_t>(KALVEX_DedChOpen(0));
  EXPECT_EQ(kalvex::HandleChannel(channel), 1u);
  EXPECT_TRUE(Exchange(channel, "at@nvm:x?"));
  EXPECT_EQ(KALVEX_SessionClose(0), 1);

  kalvex_library_unload();
  EXPECT_EQ(LeftoverObjects(ns_.name()), std::vector<std::string>{});
  ASSERT_EQ(kalvex_library_load(), 0);
}

// Names the case in test listings (not its bytes).
void PrintTo(const KilledOwnerCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, KilledOwnerTest,
                         ::testing::Values(KilledOwnerCase{"NotAttached", false, true},
                                           KilledOwnerCase{"Attached", true, true},
                                           KilledOwnerCase{"NotReapedYet", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
