// The raw MBIM command of the Windows 7 path and the checks on the modem's reply.
#include <gtest/gtest.h>

#include <random>

#include "../src/MbimVendorCommand.h"

namespace Korvo::Ostrand {
namespace {

// The firmware service's query (index 0) as it goes on the wire.
const mbn::Bytes kQueryFirmwareService = {
    0x03, 0x00, 0x00, 0x00,  // MessageType: MBIM_COMMAND_MSG
    0x30, 0x00, 0x00, 0x00,  // MessageLength: 48
    0x00, 0x00, 0x00, 0x00,  // TransactionId: 0
    0x01, 0x00, 0x00, 0x00,  // TotalFragments: 1
    0x00, 0x00, 0x00, 0x00,  // CurrentFragment: 0
    0x0E, 0xD3, 0x74, 0xCB, 0xF8, 0x35, 0x44, 0x74,  // DeviceServiceId {0ED374CB-F835-4474-
    0xBC, 0x11, 0x3B, 0x3F, 0xD7, 0x6F, 0x56, 0x41,  //   BC11-3B3FD76F5641}, in written order
    0x00, 0x00, 0x00, 0x00,  // CID: 0
    0x00, 0x00, 0x00, 0x00,  // CommandType: query
    0x00, 0x00, 0x00, 0x00,  // InformationBufferLength: 0
};

std::string ByteDiff(const mbn::Bytes& got, const mbn::Bytes& want) {
  std::string diff;
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const int g = i < got.size() ? got[i] : -1;
    const int w = i < want.size() ? want[i] : -1;
    if (g != w) diff += "offset " + std::to_string(i) + ": got " + std::to_string(g) + " want " + std::to_string(w) + "\n";
  }
  return diff;
}

TEST(VendorCommandTest, TheCommandsAreByteExact) {
  const auto query = BuildVendorCommand(0);
  ASSERT_TRUE(query.has_value());
  EXPECT_EQ(*query, kQueryFirmwareService) << ByteDiff(*query, kQueryFirmwareService);

  mbn::Bytes reboot = kQueryFirmwareService;
  reboot[36] = 0x01;  // CID 1
  reboot[40] = 0x01;  // set
  const auto built = BuildVendorCommand(1);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(*built, reboot) << ByteDiff(*built, reboot);

  EXPECT_FALSE(BuildVendorCommand(2).has_value()) << "the trace service's command is never sent";
  EXPECT_FALSE(BuildVendorCommand(-1).has_value());
}

// A command-done reply of `size` bytes from the firmware service, status 0, buffer length 0.
mbn::Bytes Reply(std::size_t size) {
  mbn::Bytes reply = kQueryFirmwareService;
  reply[3] = 0x80;  // MBIM_COMMAND_DONE
  reply.resize(size, 0);
  return reply;
}

TEST(VendorCommandTest, RepliesAreAcceptedOnlyWhenEveryCheckPasses) {
  struct Case {
    const char* what;
    mbn::Bytes reply;
    ReplyVerdict expected;
  };
  auto with = [](mbn::Bytes reply, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) reply[offset + i] = static_cast<BYTE>(value >> (8 * i));
    return reply;
  };
  mbn::Bytes otherService = Reply(48);
  otherService[20] = 0x59;
  const Case cases[] = {
      {"48 bytes", Reply(48), ReplyVerdict::kIdentified},
      {"exactly 1072 bytes", Reply(1072), ReplyVerdict::kIdentified},
      {"1073 bytes", Reply(1073), ReplyVerdict::kBadSize},
      {"47 bytes", Reply(47), ReplyVerdict::kBadSize},
      {"failed status", with(Reply(48), 40, 9), ReplyVerdict::kFailedStatus},
      {"a command message", with(Reply(48), 0, 3), ReplyVerdict::kWrongType},
      {"another service", otherService, ReplyVerdict::kWrongService},
      {"buffer of 260", with(Reply(48), 44, 260), ReplyVerdict::kIdentified},
      {"buffer of 261", with(Reply(48), 44, 261), ReplyVerdict::kBufferTooLarge},
      {"status before type", with(with(Reply(48), 0, 3), 40, 1), ReplyVerdict::kFailedStatus},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExamineFirmwareServiceReply(c.reply), c.expected) << c.what;
  }
}

// Random replies of every size around the limits: the checks never read outside the reply, and
// anything outside 48..1072 bytes is refused for its size.
TEST(VendorCommandTest, RandomRepliesAreExaminedSafely) {
  std::mt19937 random(20260217);
  for (int round = 0; round < 3000; ++round) {
    mbn::Bytes reply(random() % 1200);
    for (BYTE& b : reply) b = static_cast<BYTE>(random());
    if (round % 3 == 0 && reply.size() >= 48) {
      std::copy(kQueryFirmwareService.begin() + 20, kQueryFirmwareService.begin() + 36, reply.begin() + 20);
      reply[0] = 0x03, reply[1] = 0, reply[2] = 0, reply[3] = 0x80;
      std::fill(reply.begin() + 40, reply.begin() + 44, 0);
    }
    const ReplyVerdict verdict = ExamineFirmwareServiceReply(reply);
    if (reply.size() < 48 || reply.size() > 1072) {
      EXPECT_EQ(verdict, ReplyVerdict::kBadSize) << reply.size();
    }
  }
}

}  // namespace
}  // namespace Korvo::Ostrand
