// Tunnelled sockets over a dedicated channel of the scripted modem, which echoes uplink data
// back down the socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "phy/kalvex_errno.h"
#include "session_fixture.h"
#include "sockets/sockets.h"
#include "testing/peer_process.h"
#include "transport/channel_handle.h"
#include "transport/channel_ops.h"

namespace {

using kalvex::testing::SessionTest;

// Exercises tunnelled sockets end to end: each test starts the scripted modem, opens a session and
// a dedicated channel on it, then creates sockets on that channel. Results are checked on two
// sides, through return values with KALVEX_errno and through the modem's journal of what was sent
// up. Data received in a test is the modem's echo, so a send has to come before the matching
// receive. A socket handle goes through create, connect, transfer, disconnect and close in that
// order.
class SocketTest : public SessionTest {
 protected:
  // A session with one dedicated channel.
  std::uint32_t OpenChannel(std::vector<std::string> modemOptions = {}) {
    StartModem("", std::move(modemOptions));
    const int session = Open();
    // A fatal ASSERT needs a function returning void, so a failed open is only recorded here and
    // the helper carries on.
    EXPECT_EQ(session, 0);
    return static_cast<std::uint32_t>(KALVEX_DedChOpen(session));
  }
};

// What the journal shows after "=%b64:" for an uplink packet, decoded by python3.
std::string DecodedByPython(const std::string& journal, const std::string& header) {
  const auto at = journal.find(header);
  if (at == std::string::npos) return "<no uplink " + header + ">";
  const auto start = at + header.size();
  // The payload ends at the carriage return. Without one, npos - start still exceeds what is left,
  // so the rest of the journal is taken.
  const std::string text = journal.substr(start, journal.find('\r', start) - start);
  // The text travels as its own argument, so it needs no quoting. validate=True makes a stray
  // character an error instead of skipping it, and decode() requires the payload to be valid
  // UTF-8.
  const auto result = korvo::testing::RunProgram(
      {"python3", "-c", "import base64,sys; sys.stdout.write(base64.b64decode(sys.argv[1], validate=True).decode())", text});
  // Failures come back as marker text, so the caller's comparison fails and prints the reason.
  return result.exitCode == 0 ? result.output : "<python3 failed: " + result.output + ">";
}

TEST_F(SocketTest, ConnectedSocketCarriesDataBothWays) {
  const std::uint32_t channel = OpenChannel();
  const int socket = KALVEX_SocketCreate(channel, "me", 1);
  ASSERT_NE(socket, -1);
  const auto handle = static_cast<std::uint32_t>(socket);
  EXPECT_EQ(kalvex::HandleTid(handle), 1791u);
  ASSERT_EQ(KALVEX_SocketConnect(handle, "srv"), 0);
  EXPECT_TRUE(modem_->WaitJournal("socket_connect(1791,\"srv\",\"me\",0)\r"));

  const std::string up = "hello, modem \x01\x02 bytes";
  ASSERT_EQ(KALVEX_tsend(handle, up.data(), static_cast<int>(up.size()), nullptr), static_cast<int>(up.size()));
  // The bracket holds the sequence number and the raw byte count, not the base64 length: these 21
  // bytes give [1,21] but travel as 28 characters.
  const std::string header = "at@1!,1791gticom:socket.srv[1," + std::to_string(up.size()) + "]=%b64:";
  ASSERT_TRUE(modem_->WaitJournal(header));
  EXPECT_EQ(DecodedByPython(modem_->Journal(), header), up);

  char down[100] = {};
  ASSERT_EQ(KALVEX_trecv(handle, down, sizeof down, nullptr), static_cast<int>(up.size()));
  EXPECT_EQ(std::string(down, up.size()), up);

  // The second packet carries the next sequence number both ways.
  ASSERT_EQ(KALVEX_tsend(handle, "abc", 3, nullptr), 3);
  EXPECT_TRUE(modem_->WaitJournal("at@1!,1791gticom:socket.srv[2,3]=%b64:YWJj\r"));
  std::uint32_t tid = 0;
  ASSERT_EQ(KALVEX_trecv(handle, down, sizeof down, &tid), 3);
  EXPECT_EQ(std::string(down, 3), "abc");
  EXPECT_EQ(tid, 1791u);  // the socket id, as for every filtered handle

  EXPECT_EQ(KALVEX_SocketDisconnect(handle), 0);
  EXPECT_TRUE(modem_->WaitJournal("socket_disconnect(1791)\r"));
  // Disconnecting ends sending but keeps the handle: the send fails as an invalid parameter, the
  // first close still succeeds, and only the second reports an invalid socket.
  EXPECT_EQ(KALVEX_tsend(handle, "abc", 3, nullptr), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_INVALID_PARAMETER);
  EXPECT_EQ(KALVEX_SocketClose(handle), 0);
  EXPECT_EQ(KALVEX_SocketClose(handle), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_INVALID_SOCKET);
}

TEST_F(SocketTest, TextTagMakesARawSocket) {
  const std::uint32_t channel = OpenChannel({"--socket-tags", "<text>"});
  const auto handle = static_cast<std::uint32_t>(KALVEX_SocketCreate(channel, "me", 0));
  ASSERT_EQ(KALVEX_SocketConnect(handle, "srv"), 0);
  ASSERT_EQ(KALVEX_tsend(handle, "abc", 3, nullptr), 3);
  EXPECT_TRUE(modem_->WaitJournal("gticom:socket.srv[1,3]=abc\r"));
  char down[20] = {};
  EXPECT_EQ(KALVEX_trecv(handle, down, sizeof down, nullptr), 3);
  // The buffer starts zeroed, so the three received bytes are already terminated for the string
  // comparison.
  EXPECT_STREQ(down, "abc");
}

TEST_F(SocketTest, NoDownlinkTagLeavesTheSocketWithoutReceive) {
  const std::uint32_t channel = OpenChannel({"--socket-tags", "<D->"});
  const auto handle = static_cast<std::uint32_t>(KALVEX_SocketCreate(channel, "me", 0));
  ASSERT_EQ(KALVEX_SocketConnect(handle, "srv"), 0);
  char down[20] = {};
  // Connecting still succeeds with this tag; the receive is refused as an invalid parameter, not
  // reported as a timeout.
  EXPECT_EQ(KALVEX_trecv(handle, down, sizeof down, nullptr), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_INVALID_PARAMETER);
}

TEST_F(SocketTest, TenSocketsPerChannelThenRefusalWithTheLockFree) {
  const std::uint32_t channel = OpenChannel();
  for (std::uint32_t i = 0; i < 10; ++i) {
    const int socket = KALVEX_SocketCreate(channel, "s", 1);
    ASSERT_NE(socket, -1);
    // Ids are handed out consecutively, so the ten sockets get 1791 to 1800.
    EXPECT_EQ(kalvex::HandleTid(static_cast<std::uint32_t>(socket)), 1791u + i);
  }
  EXPECT_EQ(KALVEX_SocketCreate(channel, "s", 1), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_INVALID_PARAMETER);
  EXPECT_EQ(KALVEX_SocketCreate(channel, "", 1), -1);
  EXPECT_EQ(KALVEX_SocketCreate(channel, "s", 2), -1);
  EXPECT_EQ(KALVEX_DedChClose(channel), 0);  // takes "ss_sema": it was left free
  // Zero is the session's own handle, as OpenChannel expects from Open, and not a dedicated
  // channel.
  EXPECT_EQ(KALVEX_SocketCreate(0, "s", 1), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_INVALID_CHANNEL_ID);
}

TEST_F(SocketTest, DisconnectOfAnUnconnectedSocketSendsNothing) {
  const std::uint32_t channel = OpenChannel();
  const auto handle = static_cast<std::uint32_t>(KALVEX_SocketCreate(channel, "me", 1));
  // Disconnecting without a connection counts as success, and the journal check below shows that
  // no command went out for it.
  EXPECT_EQ(KALVEX_SocketDisconnect(handle), 0);
  EXPECT_EQ(KALVEX_SocketConnect(handle, ""), -1);
  EXPECT_EQ(modem_->Journal().find("socket_disconnect"), std::string::npos);
}

}  // namespace
