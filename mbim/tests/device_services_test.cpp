// Device services above Windows 6.1 and the raw MBIM path through the vendor-specific
// operation at 6.1: responses, capacities, sessions, late completions, the bytes sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mbim/src/library_state.h"
#include "mbim/src/raw_mbim.h"
#include "mbim/tests/tarnwell_fixture.h"

namespace tarnwell::testing {
namespace {

using ::testing::ElementsAre;

class DeviceServicesTest : public TarnwellTest {};

TEST_F(DeviceServicesTest, QueryCommandCopiesAtMostTheCapacity) {
  StartModem(ModemJson("", R"([{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}",
                                "query": {"0": {"response": "0102030405"}}}])"));
  BYTE response[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ULONG length = 3;
  ASSERT_EQ(QueryCommand(kInterface, kFirmware, 0, 0, nullptr, &length, response), 1);
  EXPECT_EQ(length, 5u);  // what the device sent
  EXPECT_THAT(std::vector<BYTE>(response, response + 4), ElementsAre(1, 2, 3, 0xEE));
  // No room and no buffer: the call still waits for its completion and succeeds.
  EXPECT_EQ(QueryCommand(kInterface, kFirmware, 0, 0, nullptr, nullptr, nullptr), 1);
}

TEST_F(DeviceServicesTest, SetCommandSendsDataAndReturnsResponse) {
  StartModem(ModemJson());
  const BYTE data[] = {3, 0, 0, 0};
  BYTE response[16] = {};
  ULONG length = sizeof response;
  ASSERT_EQ(SetCommand(kInterface, kTrace, 1, sizeof data, data, &length, response), 1);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(response[0], 1);
  const auto sets = JournalOf("SetCommand");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].payloadHex, "03000000");
  EXPECT_EQ(sets[0].cid, 1u);
}

// A completion that comes after the caller gave up never writes into the caller's buffer, and
// it cannot answer the next request of its kind.
TEST_F(DeviceServicesTest, LateCompletionNeitherWritesTheBufferNorAnswersTheNextRequest) {
  StartModem(ModemJson("", R"([{"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}",
      "set": {"1": {"delay_ms": 150, "response": "AABBCCDD"}, "2": {"status": "E_MBN_FAILURE"}},
      "query": {"0": {"delay_ms": 400}}}])"));
  SetWaitTimeout(kWaitServiceSet, 40);
  BYTE response[4] = {};
  ULONG length = sizeof response;
  ASSERT_EQ(SetCommand(kInterface, kTrace, 1, 0, nullptr, &length, response), 0);
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x80070102u));
  // A slower request of another kind: the late set completion arrives while it waits.
  ULONG queryLength = 0;
  ASSERT_EQ(QueryCommand(kInterface, kTrace, 0, 0, nullptr, &queryLength, nullptr), 1);
  EXPECT_THAT(std::vector<BYTE>(response, response + 4), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(length, sizeof response);
  // The stale completion left the set event signalled: the next set must wait for its own.
  SetWaitTimeout(kWaitServiceSet, 5000);
  EXPECT_EQ(SetCommand(kInterface, kTrace, 2, 0, nullptr, &length, response), 0);
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x80548212u));
}

TEST_F(DeviceServicesTest, SessionsOpenOnceAndCloseForgetsReopen) {
  StartModem(ModemJson());
  ASSERT_EQ(OpenCommandSession(kInterface, kTrace), 1);
  ASSERT_EQ(OpenCommandSession(kInterface, kTrace), 1);  // already open
  EXPECT_EQ(JournalOf("OpenCommandSession").size(), 1u);
  EXPECT_TRUE(State().commandSessions[0].open && State().commandSessions[0].reopen);
  ASSERT_EQ(CloseCommandSession(kInterface, kTrace), 1);
  EXPECT_TRUE(State().commandSessions[0].open);
  EXPECT_FALSE(State().commandSessions[0].reopen);
  ASSERT_EQ(OpenDataSession(kInterface, kTrace), 1);
  ASSERT_EQ(CloseDataSession(kInterface, kTrace), 1);
  EXPECT_EQ(JournalOf("CloseDataSession").size(), 1u);
}

TEST_F(DeviceServicesTest, SupportedCommandsAndServiceList) {
  StartModem(ModemJson("", R"([{"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "data_read": false,
      "supported_commands": [1, 2, 9], "ops": {"QuerySupportedCommands": {"result": "E_PENDING", "times": 1}}},
      {"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}"}])"));
  ULONG count = 0;
  ULONG ids[256] = {};
  ASSERT_EQ(QuerySupportedCommands(kInterface, kTrace, &count, ids), 1);
  EXPECT_THAT(std::vector<ULONG>(ids, ids + count), ElementsAre(1, 2, 9));
  // An immediate S_OK: success, nothing copied.
  count = 77;
  ASSERT_EQ(QuerySupportedCommands(kInterface, kTrace, &count, ids), 1);
  EXPECT_EQ(count, 77u);

  TarnwellDeviceService services[4] = {};
  ASSERT_EQ(EnumerateDeviceServices(kInterface, &count, services), 1);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(services[0].deviceServiceId), kTrace);
  EXPECT_EQ(services[0].dataWriteSupported, -1);
  EXPECT_EQ(services[0].dataReadSupported, 0);
}

TEST_F(DeviceServicesTest, UnknownServiceFails) {
  StartModem(ModemJson());
  ULONG length = 0;
  EXPECT_EQ(QueryCommand(kInterface, u"{00000000-0000-0000-0000-000000000000}", 0, 0, nullptr, &length, nullptr), 0);
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x80070490u));
}

// ---- Windows 6.1: raw MBIM through the vendor-specific operation ----

class RawMbimTest : public TarnwellTest {
 protected:
  void SetUp() override {
    TarnwellTest::SetUp();
    StartModem(ModemJson("", R"([
      {"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", "set": {"1": {}, "2": {"mbim_status": 2}, "3": {"mbim_status": 9}},
       "query": {"0": {"response": "0A0B0C"}}}])"),
               /*windows7=*/true);
  }
  std::vector<std::vector<BYTE>> SentMessages() const {
    std::vector<std::vector<BYTE>> sent;
    for (const auto& entry : JournalOf("SetVendorSpecific")) sent.push_back(BytesFromHex(entry.payloadHex));
    return sent;
  }
};

TEST_F(RawMbimTest, FirstRebootCommandGoldenBytes) {
  ULONG length = 256;
  BYTE reply[256];
  ASSERT_EQ(SetCommand(kInterface, kFirmware, 1, 0, nullptr, &length, reply), 1);
  EXPECT_EQ(length, 0u);
  const auto sent = SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<BYTE> golden = {
      0x03, 0x00, 0x00, 0x00,  // MessageType: COMMAND_MSG
      0x30, 0x00, 0x00, 0x00,  // MessageLength: 48
      0x02, 0x00, 0x00, 0x00,  // TransactionId: the first message of the process
      0x01, 0x00, 0x00, 0x00,  // TotalFragments
      0x00, 0x00, 0x00, 0x00,  // CurrentFragment
      0x0E, 0xD3, 0x74, 0xCB, 0xF8, 0x35, 0x44, 0x74,  // DeviceServiceId: the firmware service,
      0xBC, 0x11, 0x3B, 0x3F, 0xD7, 0x6F, 0x56, 0x41,  // bytes in the order written
      0x01, 0x00, 0x00, 0x00,  // CID 1: reboot
      0x01, 0x00, 0x00, 0x00,  // CommandType: set
      0x00, 0x00, 0x00, 0x00,  // InformationBufferLength
  };
  EXPECT_EQ(sent[0], golden);
  EXPECT_TRUE(JournalOf("OpenCommandSession").empty());  // no sessions before device services
}

TEST_F(RawMbimTest, QueryCarriesDataAndCountsTransactions) {
  const BYTE data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ULONG length = 2;
  BYTE reply[4] = {};
  ASSERT_EQ(QueryCommand(kInterface, u"{0ed374cb-f835-4474-bc11-3b3fd76f5641}", 0, sizeof data, data, &length, reply),
            1);
  EXPECT_EQ(length, 3u);
  EXPECT_THAT(std::vector<BYTE>(reply, reply + 3), ElementsAre(0x0A, 0x0B, 0));
  ASSERT_EQ(SetCommand(kInterface, kFirmware, 1, sizeof data, data, &length, reply), 1);
  const auto sent = SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][4], 58);   // MessageLength
  EXPECT_EQ(sent[0][8], 2);    // TransactionId
  EXPECT_EQ(sent[0][40], 0);   // query
  EXPECT_EQ(sent[0][44], 10);  // InformationBufferLength
  EXPECT_EQ(sent[0][20], 0x0E);  // lower-case hex gives the same bytes
  EXPECT_EQ(sent[1][8], 3);
  EXPECT_EQ(sent[1][40], 1);  // set
}

TEST_F(RawMbimTest, FailingStatusBecomesThePlatformError) {
  ULONG length = 0;
  EXPECT_EQ(SetCommand(kInterface, kFirmware, 2, 0, nullptr, &length, nullptr), 0);
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x80548212u));
  EXPECT_EQ(SetCommand(kInterface, kFirmware, 3, 0, nullptr, &length, nullptr), 0);
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x80070032u));
}

TEST_F(RawMbimTest, OversizedDataAndMalformedServiceIdAreRefused) {
  std::vector<BYTE> data(kMbimMaxData + 1);
  ULONG length = 0;
  EXPECT_EQ(SetCommand(kInterface, kFirmware, 1, static_cast<ULONG>(data.size()), data.data(), &length, nullptr), 0);
  EXPECT_EQ(GetLastMBIMError(), E_INVALIDARG);
  EXPECT_EQ(SetCommand(kInterface, u"{0ED374CB", 1, 0, nullptr, &length, nullptr), 0);
  EXPECT_EQ(SetCommand(kInterface, u"{0ED374CB-F835-4474-BC11-3B3FD76F56XY}", 1, 0, nullptr, &length, nullptr), 0);
  EXPECT_EQ(GetLastMBIMError(), E_INVALIDARG);
  EXPECT_TRUE(SentMessages().empty());
  // The largest message that fits is sent.
  data.pop_back();
  EXPECT_EQ(SetCommand(kInterface, kFirmware, 1, static_cast<ULONG>(data.size()), data.data(), &length, nullptr), 1);
}

TEST_F(RawMbimTest, SessionsAndServiceListBeforeDeviceServices) {
  EXPECT_EQ(OpenCommandSession(kInterface, kFirmware), 1);
  EXPECT_EQ(OpenDataSession(kInterface, kFirmware), 0);
  EXPECT_EQ(CloseDataSession(kInterface, kFirmware), 0);
  EXPECT_EQ(GetLastMBIMError(), 50);
  ULONG count = 9;
  EXPECT_EQ(EnumerateDeviceServices(kInterface, &count, nullptr), 1);
  EXPECT_EQ(count, 0u);
  const auto sent = SentMessages();
  ASSERT_EQ(sent.size(), 1u);  // the basic-connect query
  EXPECT_EQ(sent[0][20], 0xA2);
  EXPECT_EQ(sent[0][36], 0);
}

TEST(RawMbimReply, AcceptedOnlyWhole) {
  std::vector<BYTE> reply(48 + 4, 0);
  reply[44] = 4;
  reply[40] = 0;
  auto done = ReadCommandDone(reply);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->information.size(), 4u);
  EXPECT_FALSE(ReadCommandDone(std::span<const BYTE>(reply.data(), 47)).has_value());  // header cut
  reply[44] = 5;  // declares more than it holds
  EXPECT_FALSE(ReadCommandDone(reply).has_value());
  reply[44] = 0xFF;
  reply[47] = 0xFF;  // a length that would wrap an unchecked sum
  EXPECT_FALSE(ReadCommandDone(reply).has_value());
}

TEST(RawMbimStatus, Table) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0}, {1, 0x80548212u}, {2, 0x80548212u}, {3, 0x8054820Au}, {9, 0x80070032u}, {104, 0x80548227u}, {99, 0x80548212u}};
  for (const auto& [status, result] : cases) EXPECT_EQ(MbimStatusToHResult(status), static_cast<HRESULT>(result)) << status;
}

}  // namespace
}  // namespace tarnwell::testing
