// In the process that owns a session, a reader waiting for its answer reads the line itself
// instead of being woken by the receive thread. Whatever the line brings meanwhile must still
// reach every channel, the hand-over between reader and thread must lose nothing, and closing
// the session must end a reader's wait on the line.
#include <chrono>
#include <future>
#include <string>

#include "phy/kalvex_errno.h"
#include "session_fixture.h"
#include "transport/channel_ops.h"

namespace {

using kalvex::testing::SessionTest;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kRules =
    "exact at+cgmr => \\r\\n+CGMR: 1.0\\r\\n\\r\\nOK\\r\\n\n"
    "exact at+silent => withhold\n"
    "exact at+ring => \\r\\nOK\\r\\n|~60:\\r\\n+CRING: VOICE\\r\\n\n"
    "exact at+slowring => ~100:\\r\\nOK\\r\\n|~60:\\r\\n+CRING: VOICE\\r\\n\n";

// Every answer arrives in the moment the thread is asked to let go of the line, or just after:
// one stored by the thread as it lets go must be found by the reader that takes the line.
TEST_F(SessionTest, BackToBackCommandsAllGetTheirAnswers) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  const auto handle = static_cast<std::uint32_t>(session);
  ASSERT_EQ(KALVEX_set_timeout(handle, 5000), 0);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(KALVEX_send(handle, "at+cgmr", -1), 7) << "command " << i;
    char reply[100] = {};
    ASSERT_EQ(KALVEX_recv(handle, reply, sizeof reply), 0) << "command " << i << ", errno " << KALVEX_errno();
    ASSERT_STREQ(reply, "\r\n+CGMR: 1.0\r\n\r\nOK\r\n") << "command " << i;
  }
}

// While a reader waits on a dedicated channel (reading the line for everyone), a command's answer
// and the unsolicited text after it reach their reader on channel 0 in good time.
TEST_F(SessionTest, TextForOtherChannelsReachesThemWhileAReaderWaits) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  const auto handle = static_cast<std::uint32_t>(session);
  const auto dedicated = static_cast<std::uint32_t>(KALVEX_DedChOpen(session));
  ASSERT_NE(dedicated, static_cast<std::uint32_t>(-1));
  ASSERT_EQ(KALVEX_set_timeout(dedicated, 3000), 0);
  ASSERT_EQ(KALVEX_set_timeout(handle, 3000), 0);
  auto idle = std::async(std::launch::async, [&] {
    char reply[100] = {};
    return KALVEX_recv(dedicated, reply, sizeof reply);
  });
  std::this_thread::sleep_for(milliseconds(50));  // the idle reader is waiting on the line
  ASSERT_GT(KALVEX_send(handle, "at+ring", -1), 0);
  const auto start = steady_clock::now();
  char reply[100] = {};
  EXPECT_EQ(KALVEX_recv(handle, reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "\r\nOK\r\n");
  EXPECT_EQ(KALVEX_recv(handle, reply, sizeof reply), 17);
  EXPECT_STREQ(reply, "\r\n+CRING: VOICE\r\n");
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));  // not held until the idle reader gives up
  EXPECT_EQ(idle.get(), -1);  // its own time-out: nothing came for it
}

// Once the reader that held the line has its answer, the thread reads it again: unsolicited text
// that follows reaches a reader of the unsolicited ring, which never reads the line itself.
// After a quick answer the thread looks again by itself; after a slow one it is woken.
TEST_F(SessionTest, TheThreadReadsTheLineAgainOnceTheReaderHasItsAnswer) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  const auto handle = static_cast<std::uint32_t>(session);
  const auto unsolicited = static_cast<std::uint32_t>(KALVEX_SplitUnsolicited(session));
  ASSERT_NE(unsolicited, static_cast<std::uint32_t>(-1));
  ASSERT_EQ(KALVEX_set_timeout(unsolicited, 1000), 0);  // it collects text until then
  for (const char* command : {"at+ring", "at+slowring"}) {
    SCOPED_TRACE(command);
    ASSERT_GT(KALVEX_send(handle, command, -1), 0);
    char reply[100] = {};
    ASSERT_EQ(KALVEX_recv(handle, reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "\r\nOK\r\n");
    char ring[100] = {};
    EXPECT_EQ(KALVEX_recv(unsolicited, ring, sizeof ring), 17);
    EXPECT_STREQ(ring, "\r\n+CRING: VOICE\r\n");
  }
}

// A reader waiting on the line for an answer that never comes does not hold up the close.
TEST_F(SessionTest, CloseEndsTheWaitOfAReaderOnTheLine) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  const auto handle = static_cast<std::uint32_t>(session);
  ASSERT_EQ(KALVEX_set_timeout(handle, 3500), 0);
  ASSERT_GT(KALVEX_send(handle, "at+silent", -1), 0);
  auto reader = std::async(std::launch::async, [&] {
    char reply[100] = {};
    return KALVEX_recv(handle, reply, sizeof reply);
  });
  std::this_thread::sleep_for(milliseconds(100));
  const auto start = steady_clock::now();
  EXPECT_EQ(KALVEX_SessionClose(session), 1);
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));  // not held until the reader gives up
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reader.get(), -1);
  EXPECT_EQ(Open(), 0);  // the port is free again
}

}  // namespace
