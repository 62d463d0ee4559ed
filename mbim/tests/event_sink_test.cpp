// The sink's routing: which handler, under which mask, reaches the client callback with which
// category and code; the gated events; device-service notifications and read data.
#include <gtest/gtest.h>

#include <functional>

#include "mbim/src/event_sink.h"
#include "mbim/src/request.h"
#include "mbim/tests/tarnwell_fixture.h"

namespace tarnwell::testing {
namespace {

class EventSinkTest : public TarnwellTest {
 protected:
  void SetUp() override {
    TarnwellTest::SetUp();
    StartModem(ModemJson());
    ASSERT_EQ(ConnectInterface(kInterface), S_OK);  // creates the events the gated handlers use
    sink_ = State().sink;
    ASSERT_NE(sink_, nullptr);
  }
  CMbnSinks* sink_ = nullptr;
};

TEST_F(EventSinkTest, RoutingTable) {
  struct Case {
    const char* handler;
    ULONG mask;
    std::function<void(CMbnSinks&)> fire;
    bool reported;
    ULONG category;
    ULONG code;
  };
  const Case cases[] = {
      {"OnSetSoftwareRadioStateComplete", 0x1, [](CMbnSinks& s) { s.OnSetSoftwareRadioStateComplete(nullptr, 1, S_OK); }, true, 1, 0},
      {"OnRegisterStateChange", 0x2, [](CMbnSinks& s) { s.OnRegisterStateChange(nullptr); }, true, 8, 1},
      {"OnPacketServiceStateChange", 0x2, [](CMbnSinks& s) { s.OnPacketServiceStateChange(nullptr); }, true, 8, 0},
      {"OnSignalStateChange (gated, open)", 0x4, [](CMbnSinks& s) { s.OnSignalStateChange(nullptr); }, true, 4, 0},
      {"OnSubscriberInformationChange", 0x8, [](CMbnSinks& s) { s.OnSubscriberInformationChange(nullptr); }, true, 8, 3},
      {"OnReadyStateChange", 0x8, [](CMbnSinks& s) { s.OnReadyStateChange(nullptr); }, true, 8, 2},
      {"OnEmergencyModeChange (gated)", 0x8, [](CMbnSinks& s) { s.OnEmergencyModeChange(nullptr); }, true, 8, 0},
      {"OnPreferredProvidersChange (gated)", 0x8, [](CMbnSinks& s) { s.OnPreferredProvidersChange(nullptr); }, true, 8, 1},
      {"OnConnectionArrival", 0x10, [](CMbnSinks& s) { s.OnConnectionArrival(nullptr); }, true, 16, 0},
      {"OnConnectionRemoval", 0x10, [](CMbnSinks& s) { s.OnConnectionRemoval(nullptr); }, true, 16, 1},
      {"OnConnectStateChange (gated)", 0x20, [](CMbnSinks& s) { s.OnConnectStateChange(nullptr); }, true, 32, 0},
      {"OnVoiceCallStateChange", 0x20, [](CMbnSinks& s) { s.OnVoiceCallStateChange(nullptr); }, true, 32, 1},
      {"OnSmsConfigurationChange", 0x40, [](CMbnSinks& s) { s.OnSmsConfigurationChange(nullptr); }, true, 64, 0},
      {"OnSmsNewClass0Message", 0x40, [](CMbnSinks& s) { s.OnSmsNewClass0Message(nullptr, mbn::MBN_SMS_FORMAT_PDU, nullptr); }, true, 64, 1},
      {"OnSmsStatusChange", 0x40, [](CMbnSinks& s) { s.OnSmsStatusChange(nullptr); }, true, 64, 2},
      // The same events without their bit, and handlers that never call back.
      {"OnRegisterStateChange, mask 0x8", 0x8, [](CMbnSinks& s) { s.OnRegisterStateChange(nullptr); }, false, 0, 0},
      {"OnSignalStateChange, mask 0x2", 0x2, [](CMbnSinks& s) { s.OnSignalStateChange(nullptr); }, false, 0, 0},
      {"OnRadioStateChange", 0xFF, [](CMbnSinks& s) { s.OnRadioStateChange(nullptr); }, false, 0, 0},
      {"OnHomeProviderAvailable", 0xFF, [](CMbnSinks& s) { s.OnHomeProviderAvailable(nullptr); }, false, 0, 0},
      {"OnSmsSendComplete", 0xFF, [](CMbnSinks& s) { s.OnSmsSendComplete(nullptr, 1, S_OK); }, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    CallbackLog::Instance().Clear();
    ASSERT_EQ(RegisterEvents(nullptr, nullptr, c.mask, &CallbackLog::Record), 1);
    c.fire(*sink_);
    const auto records = CallbackLog::Instance().Records();
    if (!c.reported) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, c.category);
    EXPECT_EQ(records[0].code, c.code);
    EXPECT_EQ(records[0].interfaceId, kInterface);
  }
}

// While a request of its kind has taken the gate's signal, a change is not reported; the
// handler gives the signal back, so the next change is.
TEST_F(EventSinkTest, GatedEventSkipsOneChangeWhileARequestHoldsTheSignal) {
  ASSERT_EQ(RegisterEvents(nullptr, nullptr, 0x4, &CallbackLog::Record), 1);
  ResetBeforeCall(kOnSignalStateChange);  // what a signal request does before its call
  sink_->OnSignalStateChange(nullptr);
  EXPECT_TRUE(CallbackLog::Instance().Records().empty());
  sink_->OnSignalStateChange(nullptr);
  EXPECT_EQ(CallbackLog::Instance().Records().size(), 1u);
}

TEST_F(EventSinkTest, DeviceServiceNotificationReachesOnlyARegisteredCallback) {
  const mbn::Bytes payload = {1, 2, 3};
  EXPECT_EQ(sink_->OnEventNotification(std::shared_ptr<mbn::IMbnDeviceService>(), 5, &payload), S_OK);
  EXPECT_TRUE(CallbackLog::Instance().Records().empty());
  EXPECT_EQ(State().stores.payload, payload);

  ASSERT_EQ(RegisterVendorSpecificEvents(kInterface, kTrace, 1, &CallbackLog::Record), 1);
  // The callback's result is the handler's result.
  EXPECT_EQ(sink_->OnEventNotification(std::shared_ptr<mbn::IMbnDeviceService>(), 5, &payload), 7);
  const auto records = CallbackLog::Instance().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].category, 256u);
  EXPECT_EQ(records[0].code, 5u);
  EXPECT_EQ(records[0].data, payload);

  ASSERT_EQ(RegisterVendorSpecificEvents(kInterface, kTrace, 0, &CallbackLog::Record), 1);
  EXPECT_EQ(sink_->OnEventNotification(std::shared_ptr<mbn::IMbnDeviceService>(), 5, &payload), S_OK);
  EXPECT_EQ(CallbackLog::Instance().Records().size(), 1u);
}

TEST_F(EventSinkTest, ReadDataLargerThanTheStoreReachesTheCallbackWhole) {
  mbn::Bytes block(6000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(RegisterReadDataCallback(nullptr, nullptr, 1, &CallbackLog::Record), 1);
  sink_->OnReadData(nullptr, &block);
  auto records = CallbackLog::Instance().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].category, 256u);
  EXPECT_EQ(records[0].code, 0u);
  EXPECT_EQ(records[0].data, block);
  EXPECT_EQ(State().stores.payload.size(), kPayloadBytes);

  ASSERT_EQ(RegisterReadDataCallback(nullptr, nullptr, 0, &CallbackLog::Record), 1);
  sink_->OnReadData(nullptr, &block);
  EXPECT_EQ(CallbackLog::Instance().Records().size(), 1u);
}

TEST_F(EventSinkTest, CompletionWithoutArraySetsNoEvent) {
  SetWaitTimeout(kWaitGeneral, 50);
  const EventRef event = ResetBeforeCall(kOnQueryCommandComplete);
  sink_->OnQueryCommandComplete(nullptr, 0, nullptr, S_OK, 1);
  EXPECT_EQ(WaitForCompletion(event, kWaitGeneral), kWaitTimedOut);
}

}  // namespace
}  // namespace tarnwell::testing
