// The sink's routing: which handler, under which mask, reaches the client callback with which
// category and code; the gated events; device-service notifications and read data.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "mbim/src/event_sink.h"
#include "mbim/src/request.h"
#include "mbim/tests/tarnwell_fixture.h"

namespace tarnwell::testing {
namespace {

// Each test starts a scripted modem and connects the interface, then calls the sink's handlers
// directly, so a change arrives exactly when the test wants it. What the handlers pass on is read
// back from CallbackLog, or from State() where a payload is kept.
class EventSinkTest : public TarnwellTest {
 protected:
  void SetUp() override {
    TarnwellTest::SetUp();
    StartModem(ModemJson());
    ASSERT_EQ(ConnectInterface(kInterface), S_OK);  // creates the events the gated handlers use
    // The pointer is fetched anew in SetUp for each test, after the interface is connected, and
    // the fixture never deletes it.
    sink_ = State().sink;
    ASSERT_NE(sink_, nullptr);
  }
  CMbnSinks* sink_ = nullptr;
};

// The numbers the client's callback receives are part of the library's interface: clients
// written against it compare them as plain numbers.
TEST(EventCategoryTest, CategoriesAreTheNumbersClientsCompare) {
  // Interface and registration events share the number 8, and their codes overlap too. In the
  // routing table below, OnRegisterStateChange and OnPreferredProvidersChange both arrive as
  // category 8, code 1, so a client can't tell them apart by these two numbers.
  const std::pair<EventCategory, ULONG> categories[] = {
      {kCategoryRadio, 1},           {kCategorySignal, 4},
      {kCategoryInterface, 8},       {kCategoryRegistration, 8},
      {kCategoryConnectionPresence, 16}, {kCategoryConnectionState, 32},
      {kCategorySms, 64},            {kCategoryInterfacePresence, 128},
      {kCategoryDeviceService, 256},
  };
  for (const auto& [category, number] : categories) EXPECT_EQ(static_cast<ULONG>(category), number);
}

// Each row registers one mask, fires one handler and compares the single record it leaves. Mask
// bits and categories are separate numberings: registration events are let through by mask 0x2 but
// arrive as category 8, which is also the mask bit of the interface events.
TEST_F(EventSinkTest, RoutingTable) {
  constexpr ULONG kNoCategory = 0;  // rows the callback never sees
  struct Case {
    const char* handler;
    ULONG mask;
    // The handlers take different arguments, so each row wraps its call in a lambda. The objects
    // passed are null, which means routing must not depend on them.
    std::function<void(CMbnSinks&)> fire;
    // When this is false, the category and code of the row are not compared.
    bool reported;
    ULONG category;
    ULONG code;
  };
  // The rows run in order on one sink, so state left by one row is there for the next. The last
  // three rows use mask 0xFF, so their silence comes from the handler and not from a missing bit
  // in the mask.
  const Case cases[] = {
      {"OnSetSoftwareRadioStateComplete", kMaskRadio, [](CMbnSinks& s) { s.OnSetSoftwareRadioStateComplete(nullptr, 1, S_OK); }, true, kCategoryRadio, 0},
      {"OnRegisterStateChange", kMaskRegistration, [](CMbnSinks& s) { s.OnRegisterStateChange(nullptr); }, true, kCategoryRegistration, 1},
      {"OnPacketServiceStateChange", kMaskRegistration, [](CMbnSinks& s) { s.OnPacketServiceStateChange(nullptr); }, true, kCategoryRegistration, 0},
      {"OnSignalStateChange (gated, open)", kMaskSignal, [](CMbnSinks& s) { s.OnSignalStateChange(nullptr); }, true, kCategorySignal, 0},
      {"OnSubscriberInformationChange", kMaskInterface, [](CMbnSinks& s) { s.OnSubscriberInformationChange(nullptr); }, true, kCategoryInterface, 3},
      {"OnReadyStateChange", kMaskInterface, [](CMbnSinks& s) { s.OnReadyStateChange(nullptr); }, true, kCategoryInterface, 2},
      {"OnEmergencyModeChange (gated)", kMaskInterface, [](CMbnSinks& s) { s.OnEmergencyModeChange(nullptr); }, true, kCategoryInterface, 0},
      {"OnPreferredProvidersChange (gated)", kMaskInterface, [](CMbnSinks& s) { s.OnPreferredProvidersChange(nullptr); }, true, kCategoryInterface, 1},
      {"OnConnectionArrival", kMaskConnectionPresence, [](CMbnSinks& s) { s.OnConnectionArrival(nullptr); }, true, kCategoryConnectionPresence, 0},
      {"OnConnectionRemoval", kMaskConnectionPresence, [](CMbnSinks& s) { s.OnConnectionRemoval(nullptr); }, true, kCategoryConnectionPresence, 1},
      {"OnConnectStateChange (gated)", kMaskConnectionState, [](CMbnSinks& s) { s.OnConnectStateChange(nullptr); }, true, kCategoryConnectionState, 0},
      {"OnVoiceCallStateChange", kMaskConnectionState, [](CMbnSinks& s) { s.OnVoiceCallStateChange(nullptr); }, true, kCategoryConnectionState, 1},
      {"OnSmsConfigurationChange", kMaskSms, [](CMbnSinks& s) { s.OnSmsConfigurationChange(nullptr); }, true, kCategorySms, 0},
      {"OnSmsNewClass0Message", kMaskSms, [](CMbnSinks& s) { s.OnSmsNewClass0Message(nullptr, mbn::MBN_SMS_FORMAT_PDU, nullptr); }, true, kCategorySms, 1},
      {"OnSmsStatusChange", kMaskSms, [](CMbnSinks& s) { s.OnSmsStatusChange(nullptr); }, true, kCategorySms, 2},
      // The same events without their bit, and handlers that never call back.
      {"OnRegisterStateChange, mask 0x8", kMaskInterface, [](CMbnSinks& s) { s.OnRegisterStateChange(nullptr); }, false, kNoCategory, 0},
      {"OnSignalStateChange, mask 0x2", kMaskRegistration, [](CMbnSinks& s) { s.OnSignalStateChange(nullptr); }, false, kNoCategory, 0},
      {"OnRadioStateChange", 0xFF, [](CMbnSinks& s) { s.OnRadioStateChange(nullptr); }, false, kNoCategory, 0},
      {"OnHomeProviderAvailable", 0xFF, [](CMbnSinks& s) { s.OnHomeProviderAvailable(nullptr); }, false, kNoCategory, 0},
      {"OnSmsSendComplete", 0xFF, [](CMbnSinks& s) { s.OnSmsSendComplete(nullptr, 1, S_OK); }, false, kNoCategory, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    // Clearing comes before registering and firing, so the log holds only what this row caused.
    CallbackLog::Instance().Clear();
    // A new registration has to replace the earlier mask, not add to it: the row with mask 0x8
    // expects silence from OnRegisterStateChange although earlier rows registered 0x2.
    ASSERT_EQ(RegisterEvents(nullptr, nullptr, c.mask, &CallbackLog::Record), 1);
    c.fire(*sink_);
    const auto records = CallbackLog::Instance().Records();
    if (!c.reported) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    // This must stop the test on a mismatch, because the next lines index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, c.category);
    EXPECT_EQ(records[0].code, c.code);
    // The id can't come from the handler's argument, which was null in every row.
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
  // Nothing is reset between the two calls, so only the first handler call can have given the
  // signal back.
  sink_->OnSignalStateChange(nullptr);
  EXPECT_EQ(CallbackLog::Instance().Records().size(), 1u);
}

// The same notification is sent three times: before a registration, with one, and after it is
// switched off. Only the middle one may reach the callback.
TEST_F(EventSinkTest, DeviceServiceNotificationReachesOnlyARegisteredCallback) {
  const mbn::Bytes payload = {1, 2, 3};
  EXPECT_EQ(sink_->OnEventNotification(std::shared_ptr<mbn::IMbnDeviceService>(), 5, &payload), S_OK);
  EXPECT_TRUE(CallbackLog::Instance().Records().empty());
  // The payload is stored even though no callback is registered.
  EXPECT_EQ(State().stores.payload, payload);

  // The third argument switches reporting on with 1 and off with 0. The call below that switches
  // it off still passes the callback, so the flag decides and not the pointer.
  ASSERT_EQ(RegisterVendorSpecificEvents(kInterface, kTrace, 1, &CallbackLog::Record), 1);
  // The callback's result is the handler's result.
  EXPECT_EQ(sink_->OnEventNotification(std::shared_ptr<mbn::IMbnDeviceService>(), 5, &payload), 7);
  const auto records = CallbackLog::Instance().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].category, kCategoryDeviceService);
  EXPECT_EQ(records[0].code, 5u);
  EXPECT_EQ(records[0].data, payload);

  ASSERT_EQ(RegisterVendorSpecificEvents(kInterface, kTrace, 0, &CallbackLog::Record), 1);
  EXPECT_EQ(sink_->OnEventNotification(std::shared_ptr<mbn::IMbnDeviceService>(), 5, &payload), S_OK);
  // The log was not cleared, so a count still at 1 means that the third notification added
  // nothing.
  EXPECT_EQ(CallbackLog::Instance().Records().size(), 1u);
}

// The callback and the store get different amounts of the same block: the callback sees all 6000
// bytes, while the store keeps kPayloadBytes.
TEST_F(EventSinkTest, ReadDataLargerThanTheStoreReachesTheCallbackWhole) {
  mbn::Bytes block(6000);
  // The cast keeps the low eight bits, so index 37 gives 259 and is stored as 3. The values repeat
  // only every 256 bytes, so a block that is shifted or cut would not compare equal.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(RegisterReadDataCallback(nullptr, nullptr, 1, &CallbackLog::Record), 1);
  sink_->OnReadData(nullptr, &block);
  auto records = CallbackLog::Instance().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].category, kCategoryDeviceService);
  EXPECT_EQ(records[0].code, 0u);
  EXPECT_EQ(records[0].data, block);
  EXPECT_EQ(State().stores.payload.size(), kPayloadBytes);

  // Passing 0 switches the read callback off, so the second block leaves the count at 1.
  ASSERT_EQ(RegisterReadDataCallback(nullptr, nullptr, 0, &CallbackLog::Record), 1);
  sink_->OnReadData(nullptr, &block);
  EXPECT_EQ(CallbackLog::Instance().Records().size(), 1u);
}

TEST_F(EventSinkTest, CompletionWithoutArraySetsNoEvent) {
  // The wait below is expected to run out, so a short limit keeps the test quick.
  SetWaitTimeout(kWaitGeneral, 50);
  // The event must be unsignalled before the handler runs. One left signalled would end the wait
  // at once and say nothing about the handler.
  const EventRef event = ResetBeforeCall(kOnQueryCommandComplete);
  // The status is S_OK but the array is null, so success alone must not wake the waiting request.
  sink_->OnQueryCommandComplete(nullptr, 0, nullptr, S_OK, 1);
  EXPECT_EQ(WaitForCompletion(event, kWaitGeneral), kWaitTimedOut);
}

}  // namespace
}  // namespace tarnwell::testing
