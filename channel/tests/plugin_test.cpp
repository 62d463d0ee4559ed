// Transport plug-ins: the scan, the choice of transport by connection type, and a session over
// the test plug-in whose receive side is a FIFO this test writes in chunks of its choosing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "phy/kalvex_errno.h"
#include "phy/phy_session.h"
#include "phy/transport_table.h"
#include "session_fixture.h"
#include "testing/peer_process.h"
#include "trace/trace.h"
#include "ring/xrbufmng.h"
#include "transport/channel_ops.h"

namespace {

namespace fs = std::filesystem;
using kalvex::testing::SessionTest;

class PluginTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    kalvex::kalvex_transport_settings().connectionCheckAttempts = 1;
    kalvex::kalvex_transport_settings().connectionCheckTimeoutMs = 50;
    plugins_ = root_.path() / "plugins";
    fs::create_directories(plugins_);
    fs::create_directories(root_.path() / "dev");
    const fs::path built = korvo::testing::TestProgramFolder() / "libkorvo_comx_transport.so";
    fs::copy_file(built, plugins_ / "libkorvo_comx_transport.so");
    ASSERT_EQ(mkfifo((root_.path() / "dev" / "comx1.down").c_str(), 0600), 0);
    kalvex::ScanPlugins(plugins_.string().c_str(), "*.dll");
  }
  void TearDown() override {
    if (down_ >= 0) close(down_);
    SessionTest::TearDown();
    kalvex::kalvex_transport_settings() = kalvex::TransportSettings{};
  }

  // Writes one chunk into the plug-in's receive FIFO (opened once the port is open).
  void Reply(const std::string& chunk) {
    if (down_ < 0) down_ = open((root_.path() / "dev" / "comx1.down").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(down_, 0);
    std::size_t sent = 0;
    while (sent < chunk.size()) {
      const ssize_t n = write(down_, chunk.data() + sent, chunk.size() - sent);
      ASSERT_GT(n, 0);
      sent += static_cast<std::size_t>(n);
    }
  }
  std::string Sent() const {
    std::ifstream file(root_.path() / "dev" / "comx1.up", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Waits until the library wrote `text` to the plug-in; false after 20 s.
  bool WaitSent(const std::string& text) const {
    for (int i = 0; i < 2000; ++i) {
      if (Sent().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path plugins_;
  int down_ = -1;
};

TEST_F(PluginTest, ScanRegistersThePluginBeforeTheShorterBuiltInType) {
  char types[100] = {};
  ASSERT_EQ(KALVEX_QueryConnTypes(types, sizeof types), 1);
  EXPECT_STREQ(types, "COMX;COM");
  const kalvex::TransportEntry& entry = kalvex::TransportTable()[0];
  EXPECT_EQ(entry.info_version, 2u);
  EXPECT_EQ(entry.info_word, 7u);
  EXPECT_EQ(entry.module, nullptr);  // unloaded again after registering
  char ports[100] = {};
  EXPECT_EQ(KALVEX_QueryOpenPorts("comx", ports, sizeof ports), 1);
  EXPECT_STREQ(ports, "COMX1");
  // A rescan finds the same library known and puts the built-in type back in the table.
  kalvex::ScanPlugins(plugins_.string().c_str(), "*.dll");
  ASSERT_EQ(KALVEX_QueryConnTypes(types, sizeof types), 1);
  EXPECT_STREQ(types, "COMX;COM");
}

TEST_F(PluginTest, ComxNameSelectsThePluginAndRepliesMayComeInAnyChunks) {
  const int session = KALVEX_SessionOpen("comx1", "");
  ASSERT_EQ(session, 0);
  EXPECT_EQ(kalvex_ph_sessions()[0].transport, 0);
  ASSERT_GT(KALVEX_send(session, "at+cgmr", -1), 0);
  ASSERT_TRUE(WaitSent("at+cgmr\r"));
  Reply("\r\n+CG");
  Reply("MR: 1.0\r");
  Reply("\n\r\nO");
  Reply("K\r\n");
  char reply[100] = {};
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "\r\n+CGMR: 1.0\r\n\r\nOK\r\n");
}

TEST_F(PluginTest, ReceiveBufferFullWithoutLineEndIsDroppedAndTheSessionGoesOn) {
  const int session = KALVEX_SessionOpen("COMX1", "");
  ASSERT_EQ(session, 0);
  Reply(std::string(70000, 'x'));
  ASSERT_GT(KALVEX_send(session, "at+cgmr", -1), 0);
  ASSERT_TRUE(WaitSent("at+cgmr\r"));
  Reply("\r\nOK\r\n");
  char reply[100] = {};
  // What is left of the line-less text goes with the reply; the final still arrives.
  std::string text;
  int result = -3;
  while (result == -3) {
    result = KALVEX_recv(session, reply, sizeof reply);
    text += reply;
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text.substr(text.size() - 6), "\r\nOK\r\n");
  EXPECT_LT(text.size(), 70000u - 65535u + 7u);
}

TEST_F(PluginTest, RescanKeepsATransportThatAnOpenSessionUses) {
  const int session = KALVEX_SessionOpen("COMX1", "");
  ASSERT_EQ(session, 0);
  ASSERT_EQ(kalvex_ph_sessions()[0].transport, 0);
  void* module = kalvex::TransportTable()[0].module;
  ASSERT_NE(module, nullptr);
  kalvex::ScanPlugins(plugins_.string().c_str(), "*.dll");
  EXPECT_STREQ(kalvex::TransportTable()[0].conn_type, "COMX");
  EXPECT_EQ(kalvex::TransportTable()[0].module, module);
  ASSERT_GT(KALVEX_send(session, "at+after", -1), 0);
  ASSERT_TRUE(WaitSent("at+after\r"));
  Reply("\r\nOK\r\n");
  char reply[100] = {};
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), 0);
  EXPECT_EQ(KALVEX_SessionClose(session), 1);
  EXPECT_EQ(kalvex::TransportTable()[0].module, nullptr);  // unloaded with its last session
}

TEST_F(PluginTest, TracingStartAndStopReachTheTransportOfSessionZero) {
  ASSERT_EQ(KALVEX_SessionOpen("COMX1", ""), 0);
  kalvex::StartSessionTrace();
  kalvex::StopSessionTrace();
  std::ifstream file(root_.path() / "dev" / "comx.trace");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "start_trace 0\nstop_trace 0\n");
}

}  // namespace

namespace {

TEST_F(PluginTest, EleventhSessionFailsWithMaxSessions) {
  for (int port = 2; port <= 11; ++port) {
    ASSERT_EQ(mkfifo((root_.path() / "dev" / ("comx" + std::to_string(port) + ".down")).c_str(), 0600), 0);
  }
  for (int port = 1; port <= 10; ++port) {
    ASSERT_EQ(KALVEX_SessionOpen(("COMX" + std::to_string(port)).c_str(), ""), port - 1);
  }
  EXPECT_EQ(KALVEX_SessionOpen("COMX11", ""), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_MAX_SESSIONS);
}

}  // namespace

namespace {

TEST_F(PluginTest, UnsolicitedRingNamesOfTwoSessionsDiffer) {
  ASSERT_EQ(mkfifo((root_.path() / "dev" / "comx2.down").c_str(), 0600), 0);
  ASSERT_EQ(KALVEX_SessionOpen("COMX1", ""), 0);
  ASSERT_EQ(KALVEX_SessionOpen("COMX2", ""), 1);
  ASSERT_NE(KALVEX_SplitUnsolicited(0), -1);
  ASSERT_NE(KALVEX_SplitUnsolicited(1), -1);
  const auto* first = static_cast<xrbufmng_type*>(kalvex_pool_pointer(kalvex_tp_sessions()[0].channels[0].unsol_ring));
  const auto* second = static_cast<xrbufmng_type*>(kalvex_pool_pointer(kalvex_tp_sessions()[1].channels[0].unsol_ring));
  EXPECT_STREQ(first->semaname, "rx_sema_unsol0_0");
  EXPECT_STREQ(second->semaname, "rx_sema_unsol0_1");
  EXPECT_STRNE(first->eventname, second->eventname);
}

// The demultiplexer takes whatever the modem sends: random text never makes it consume more
// than it was given, nor touch memory it does not own (the sanitizers watch).
TEST_F(PluginTest, DemultiplexerSurvivesRandomText) {
  ASSERT_EQ(KALVEX_SessionOpen("COMX1", ""), 0);
  ASSERT_NE(KALVEX_DedChOpen(0), -1);
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const char alphabet[] = "@0123456789, OKERROR\r\n\r\n;%b64:";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::uint32_t length = 1 + next() % 200;
    for (std::uint32_t i = 0; i < length; ++i) text += alphabet[next() % (sizeof alphabet - 1)];
    const std::uint32_t consumed = kalvex::RxDemux(0, text.data(), static_cast<std::uint32_t>(text.size()));
    ASSERT_LE(consumed, text.size()) << text;  // full rings lose new messages, as they should
  }
}

// A plug-in that throws where it should answer: the exported call answers its failure value with
// the error number and an error trace naming it, and the library still unloads cleanly.
TEST(PluginExceptionTest, AThrowingPortOpenIsAnsweredWithTheFailureValue) {
  kalvex::testing::FreshIpcNamespace ns;
  korvo::testing::ScopedTempRoot root;
  const fs::path folder = root.path() / "plugins";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  const char* const plugin = "libkalvex_throwing_transport.so";
  fs::copy_file(korvo::testing::TestProgramFolder() / plugin, folder / plugin);
  korvo::testing::PeerProcess owner("kalvex_owner_peer", {"THROWING1"},
                                    korvo::testing::PeerOptions().InFolder(folder).PipedInput().PipedOutput());
  EXPECT_EQ(owner.ReadLine(), "open -1");
  EXPECT_EQ(owner.ReadLine(), "failed 8 KALVEX_SessionOpen, failed: the throwing transport's port is broken");
  owner.CloseInput();
  EXPECT_EQ(owner.Wait(), 0);
}

}  // namespace
