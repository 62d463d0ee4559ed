// A serial line that takes nothing for a while (its output held, as a modem's flow control holds
// it) must never hold up the caller of KALVEX_send: the command waits in the library, and goes
// out whole and in order once the line flows again.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "phy/kalvex_errno.h"
#include "session_fixture.h"
#include "transport/channel_ops.h"

namespace {

using kalvex::testing::SessionTest;
using std::chrono::steady_clock;

constexpr const char* kRules =
    "exact at+first => \\r\\nFIRST\\r\\n\\r\\nOK\\r\\n\n"
    "exact at+second => \\r\\nSECOND\\r\\n\\r\\nOK\\r\\n\n";

// The library's end of the modem's line, opened beside the session to hold and release its output.
class HeldLine {
 public:
  HeldLine(const std::filesystem::path& root, unsigned com)
      : descriptor_(::open(std::filesystem::canonical(root / "dev" / ("COM" + std::to_string(com))).c_str(),
                           O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~HeldLine() {
    if (descriptor_ >= 0) {
      ::tcflow(descriptor_, TCOON);
      ::close(descriptor_);
    }
  }
  HeldLine(const HeldLine&) = delete;
  HeldLine& operator=(const HeldLine&) = delete;

  bool Hold() { return descriptor_ >= 0 && ::tcflow(descriptor_, TCOOFF) == 0; }
  bool Release() { return descriptor_ >= 0 && ::tcflow(descriptor_, TCOON) == 0; }

 private:
  int descriptor_;
};

TEST_F(SessionTest, SendOnAStalledLineReturnsAtOnceAndTheCommandsFollowInOrderOnceItFlows) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  const auto handle = static_cast<std::uint32_t>(session);
  HeldLine line(root_.path(), kCom);
  ASSERT_TRUE(line.Hold());

  const auto start = steady_clock::now();
  EXPECT_EQ(KALVEX_send(handle, "at+first", -1), 8);
  EXPECT_EQ(KALVEX_send(handle, "at+second", -1), 9);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));  // no write waits for the line
  ASSERT_EQ(KALVEX_set_timeout(handle, 200), 0);
  char reply[100] = {};
  EXPECT_EQ(KALVEX_recv(handle, reply, sizeof reply), -1);  // nothing went out, nothing came back
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_TIMEOUT);

  ASSERT_EQ(KALVEX_set_timeout(handle, 10000), 0);
  ASSERT_TRUE(line.Release());
  ASSERT_EQ(KALVEX_recv(handle, reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "\r\nFIRST\r\n\r\nOK\r\n");
  ASSERT_EQ(KALVEX_recv(handle, reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "\r\nSECOND\r\n\r\nOK\r\n");
  EXPECT_TRUE(modem_->WaitJournal("at+first\rat+second\r"));
}

}  // namespace
