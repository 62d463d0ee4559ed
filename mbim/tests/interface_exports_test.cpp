// Queries, connections and SMS on scripted values: what reaches the caller's records, pending
// answers asked again after their event, time-outs, and texts cut to their entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mbim/src/event_sink.h"
#include "mbim/src/library_state.h"
#include "mbim/src/request.h"
#include "mbim/tests/tarnwell_fixture.h"

namespace tarnwell::testing {
namespace {

using ::testing::ElementsAre;

// Longer than a text entry, which holds 63 characters and the terminator, so this name shows the
// cut.
const std::string kLongName(80, 'N');

// Builds the modem's scripted values as a JSON fragment. It starts with a comma because it
// continues an object that ModemJson has begun. The ops text goes inside the "ops" object, keyed
// by operation name, and lets a test make a single operation fail, stay pending or never complete.
std::string Values(const std::string& ops = "") {
  return R"(, "caps": {"device_id": "356938035643809", "manufacturer": "Maker", "model": ")" + kLongName + R"("},
    "ready_state": 1, "emergency_mode": true,
    "preferred_providers": [{"id": "26201", "name": "One"}, {"id": "26202", "name": "Two"}, {"id": "26203", "name": ")" +
         kLongName + R"(", "state": 4, "data_class": 8}],
    "visible_providers": [{"id": "26201", "name": "One"}], "visible_providers_age": 12,
    "registration": {"state": 3, "mode": 1, "provider_id": "26201", "provider_name": "One", "available_data_classes": 24,
                     "current_data_class": 8, "packet_attach_network_error": 5, "registration_network_error": 6},
    "radio": {"software": 1, "hardware": 0}, "signal": {"strength": 17, "error": 2},
    "connection": {"id": "conn-1", "state": 3, "profile_name": ""},
    "profiles": ["<Profile>a</Profile>", "<Profile>b</Profile>"],
    "sms": {"messages": [)" +
         [] {
           // Forty messages are eight more than SmsRead keeps. The text of each is "07" and its
           // index, so message 1 reads "071" and message 32 reads "0732", which lets a test tell
           // which one landed in an entry.
           std::string messages;
           for (int i = 1; i <= 40; ++i) messages += (i > 1 ? "," : "") + std::string(R"({"index": )") + std::to_string(i) + R"(, "pdu": "07)" + std::to_string(i) + "\"}";
           return messages;
         }() +
         R"(], "service_center": "+491234", "max_index": 50, "format": 1}, "ops": {)" + ops + "}";
}

// No modem is started in SetUp, so each test starts its own with the operations it wants scripted.
class InterfaceExportsTest : public TarnwellTest {};

TEST_F(InterfaceExportsTest, QueriesGiveScriptedValues) {
  StartModem(ModemJson(Values()));
  ULONG value = 0;
  ASSERT_EQ(GetReadyState(kInterface, &value), 1);
  EXPECT_EQ(value, 1u);
  // Starting at 5, which is neither truth value, shows that the call writes exactly 1.
  BOOL emergency = 5;
  ASSERT_EQ(InEmergencyMode(kInterface, &emergency), 1);
  EXPECT_EQ(emergency, 1);
  ASSERT_EQ(GetRegisterState(kInterface, &value), 1);
  EXPECT_EQ(value, 3u);
  ASSERT_EQ(GetSignalStrength(kInterface, &value), 1);
  EXPECT_EQ(value, 17u);
  // The hardware state comes first. The script gives the two states different values, so swapped
  // outputs would fail here.
  ULONG hardware = 9, software = 9;
  ASSERT_EQ(GetRadioState(kInterface, &hardware, &software), 1);
  EXPECT_EQ(hardware, 0u);
  EXPECT_EQ(software, 1u);
  ASSERT_EQ(GetPacketAttachNetworkError(kInterface, &value), 1);
  EXPECT_EQ(value, 5u);
  ASSERT_EQ(GetAvailableDataClasses(kInterface, &value), 1);
  EXPECT_EQ(value, 24u);
  EXPECT_EQ(GetHomeProvider(kInterface), 1);
  // Unlike the queries around it, this one is expected to fail, and the value is not looked at.
  EXPECT_EQ(GetCurrentCellularClass(kInterface, &value), 0);

  TarnwellInterfaceCaps caps{};
  ASSERT_EQ(GetInterfaceCapability(kInterface, &caps), 1);
  EXPECT_EQ(std::u16string(caps.deviceId), u"356938035643809");
  EXPECT_EQ(std::u16string(caps.model).size(), 63u);  // cut to the entry and terminated

  // The count goes in as 0 and three records still come back, so it is not read as a capacity. The
  // caller's array must have room for all the providers.
  ULONG count = 0;
  TarnwellProvider providers[3] = {};
  ASSERT_EQ(GetPreferredProviders(kInterface, &count, providers), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(providers[1].providerName), u"Two");
  EXPECT_EQ(std::u16string(providers[2].providerName).size(), 63u);
  EXPECT_EQ(providers[2].providerState, 4u);
  ULONG age = 0;
  // The count is overwritten here, from 3 to 1, and the two later entries of the array are not
  // looked at.
  ASSERT_EQ(GetVisibleProviders(kInterface, &age, &count, providers), 1);
  EXPECT_EQ(age, 12u);
  EXPECT_EQ(count, 1u);
  char16_t name[TARNWELL_TEXT_UNITS] = {};
  ASSERT_EQ(GetProviderID(kInterface, name), 1);
  EXPECT_EQ(std::u16string(name), u"26201");
}

// A pending answer: the request waits for the change notification, then asks again.
TEST_F(InterfaceExportsTest, PendingQueryIsAskedAgainAfterItsEvent) {
  // The signal query is pending once and completes after 20 ms, so the second try gets the value
  // 17. The provider query has no "times" and never completes, so it can only end by its time-out.
  StartModem(ModemJson(Values(R"("GetSignalStrength": {"result": "E_PENDING", "times": 1, "delay_ms": 20},
                                 "GetVisibleProviders": {"result": "E_PENDING", "completes": false})")));
  ULONG value = 0;
  ASSERT_EQ(GetSignalStrength(kInterface, &value), 1);
  EXPECT_EQ(value, 17u);
  // The provider query waits under its own limit, kWaitScan, so that is the one to shorten.
  SetWaitTimeout(kWaitScan, 60);
  // A count that starts at 5 and ends at 0 shows that a failed query still clears it.
  ULONG count = 5;
  EXPECT_EQ(GetVisibleProviders(kInterface, nullptr, &count, nullptr), 0);
  // This is the Windows wait time-out, 0x102, as an HRESULT.
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x80070102u));
  EXPECT_EQ(count, 0u);
}

// Register-mode, signal and provider queries keep their event as it is: a change notified before
// the call (the signal event also starts signalled) answers a pending query at once, even when
// the platform never completes it.
struct NoResetCase {
  // Used both as the key in the script and as the name of the generated test, so it must contain
  // only characters that GoogleTest accepts in a name.
  const char* operation;
  bool notifyRegistration;  // the register-mode event starts unsignalled
  // One signature serves all the queries. Each lambda fills only the output its query has and
  // captures nothing, so it converts to a plain function pointer.
  int (*query)(char16_t* text, ULONG* value);
  // For a query that gives text this stays 0, the value the test starts with; likewise the text
  // stays empty for a query that gives a number.
  ULONG value;
  const char16_t* text;
};

class NoResetQueryTest : public InterfaceExportsTest, public ::testing::WithParamInterface<NoResetCase> {};

TEST_P(NoResetQueryTest, PendingAnswerIsAskedAgainAtOnce) {
  const NoResetCase& c = GetParam();
  // The operation is pending once and its completion never comes, so only an event that is already
  // signalled lets the request ask again and succeed.
  StartModem(ModemJson(Values("\"" + std::string(c.operation) + R"(": {"result": "E_PENDING", "times": 1, "completes": false})")));
  SetWaitTimeout(kWaitGeneral, 3000);  // a reset event would wait this out and fail
  // Connecting creates the events, so it must come before the notification, which would otherwise
  // have nothing to signal.
  ASSERT_EQ(ConnectInterface(kInterface), S_OK);
  if (c.notifyRegistration) State().sink->OnRegisterModeAvailable(Objects().registration);
  char16_t text[TARNWELL_TEXT_UNITS] = {};
  ULONG value = 0;
  // On failure the last error is printed in hex, which tells a time-out from another error.
  ASSERT_EQ(c.query(text, &value), 1) << std::hex << GetLastMBIMError();
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(std::u16string(text), c.text);
}

// Each test is named after its operation, as in
// Requests/NoResetQueryTest.PendingAnswerIsAskedAgainAtOnce/GetSignalError.
INSTANTIATE_TEST_SUITE_P(
    Requests, NoResetQueryTest,
    ::testing::Values(
        NoResetCase{"GetRegisterMode", true, [](char16_t*, ULONG* v) { return GetRegisterMode(kInterface, v); }, 1, u""},
        NoResetCase{"GetSignalStrength", false, [](char16_t*, ULONG* v) { return GetSignalStrength(kInterface, v); }, 17, u""},
        NoResetCase{"GetSignalError", false, [](char16_t*, ULONG* v) { return GetSignalError(kInterface, v); }, 2, u""},
        NoResetCase{"GetProviderName", true, [](char16_t* t, ULONG*) { return GetProviderName(kInterface, t); }, 0, u"One"},
        NoResetCase{"GetProviderID", true, [](char16_t* t, ULONG*) { return GetProviderID(kInterface, t); }, 0, u"26201"}),
    [](const ::testing::TestParamInfo<NoResetCase>& info) { return std::string(info.param.operation); });

// An immediate answer leaves the signal event signalled, so the next change still reaches the
// client's callback.
TEST_F(InterfaceExportsTest, SignalCallbackStillFiresAfterASuccessfulQuery) {
  StartModem(ModemJson(Values()));
  ASSERT_EQ(RegisterEvents(nullptr, nullptr, 0x4, &CallbackLog::Record), 1);
  ULONG value = 0;
  ASSERT_EQ(GetSignalStrength(kInterface, &value), 1);
  ASSERT_EQ(GetSignalError(kInterface, &value), 1);
  // Drops whatever the two queries may have logged, so the one record below can only come from the
  // change that follows.
  CallbackLog::Instance().Clear();
  State().sink->OnSignalStateChange(Objects().signal);
  const auto records = CallbackLog::Instance().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].category, 4u);
}

TEST_F(InterfaceExportsTest, RadioAndRegisterModeRequestsTakeTheirCompletion) {
  // The script sets "status" and not "result": the request is accepted, and the failure arrives
  // with its completion.
  StartModem(ModemJson(Values(R"("SetRegisterMode": {"status": "E_MBN_NOT_REGISTERED"})")));
  EXPECT_EQ(SetSoftwareRadioState(kInterface, 0), 1);
  ULONG hardware = 0, software = 9;
  ASSERT_EQ(GetRadioState(kInterface, &hardware, &software), 1);
  // The script started the software radio at 1, so reading 0 shows that the request changed the
  // modem.
  EXPECT_EQ(software, 0u);
  EXPECT_EQ(SetRegisterMode(kInterface, 2, u"26202", 8), 0);
  // The status carried by the completion becomes the last error.
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x8054820Du));
}

TEST_F(InterfaceExportsTest, ConnectionsAndProfiles) {
  StartModem(ModemJson(Values()));
  ULONG count = 0;
  ASSERT_EQ(GetConnections(&count, nullptr), 1);  // the count without records
  EXPECT_EQ(count, 1u);
  // One record is enough because the call above gave the count. Asking for the count first lets a
  // caller size its array.
  TarnwellConnection records[1] = {};
  ASSERT_EQ(GetConnections(&count, records), 1);
  EXPECT_EQ(std::u16string(records[0].connectionId), u"conn-1");
  EXPECT_EQ(std::u16string(records[0].interfaceId), kInterface);

  ULONG state = 0;
  // The leading 'x' shows that the call overwrites the text.
  char16_t profile[TARNWELL_TEXT_UNITS] = {u'x'};
  ASSERT_EQ(GetConnectionState(u"conn-1", &state, profile), 1);
  EXPECT_EQ(state, 3u);
  // The scripted profile name is empty. This call turns it into the text "NULL", while
  // GetInterfaceConnectionState below gives the same connection's name as an empty text.
  EXPECT_EQ(std::u16string(profile), u"NULL");
  ASSERT_EQ(GetInterfaceConnectionState(kInterface, &state, profile), 1);
  EXPECT_EQ(std::u16string(profile), u"");

  // Connecting changes what the next query reads: the state goes from the scripted 3 to 1, and the
  // profile becomes "internet".
  ASSERT_EQ(Connect(u"conn-1", 0, u"internet"), 1);
  ASSERT_EQ(GetInterfaceConnectionState(kInterface, &state, profile), 1);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(std::u16string(profile), u"internet");
  EXPECT_EQ(InterfaceDisconnect(kInterface), 1);
  EXPECT_EQ(Connect(u"no-such-connection", 0, u"x"), 0);
  // An unknown connection id gives the Windows "not found" error, 0x490, as an HRESULT.
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x80070490u));

  // Static storage keeps these wide entries off the stack. There are two because the script has
  // two profiles.
  static char16_t profiles[2][TARNWELL_PROFILE_UNITS];
  ASSERT_EQ(GetConnectionProfiles(kInterface, &count, profiles), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(profiles[1]), u"<Profile>b</Profile>");
  EXPECT_EQ(getMBIMAdapterName("no-such-adapter-name"), nullptr);
}

TEST_F(InterfaceExportsTest, ConnectTimesOut) {
  // The connect request is accepted but its completion never arrives. The script key is "Connect"
  // although the call below is InterfaceConnect, so both calls use the same operation.
  StartModem(ModemJson(Values(R"("Connect": {"completes": false})")));
  SetWaitTimeout(kWaitConnect, 60);
  EXPECT_EQ(InterfaceConnect(kInterface, 0, u"internet"), 0);
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x80070102u));
}

TEST_F(InterfaceExportsTest, SmsReadKeepsAtMost32AndTheCallersCapacity) {
  StartModem(ModemJson(Values()));
  // Forty entries are more than the library keeps, so the first read is bounded by its limit of 32
  // and not by the caller's array.
  static char16_t messages[40][TARNWELL_SMS_UNITS];
  const TarnwellSmsFilter all{0, 0};
  // The count goes in as the capacity and comes out as the number kept: 40 becomes 32, and 2 stays
  // 2. It must be set again before each read.
  ULONG count = 40;
  ASSERT_EQ(SmsRead(kInterface, &all, 1, &count, messages), 1);
  EXPECT_EQ(count, 32u);  // what was kept, not the platform array's size
  EXPECT_EQ(std::u16string(messages[31]), u"0732");
  count = 2;
  ASSERT_EQ(SmsRead(kInterface, &all, 1, &count, messages), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(messages[0]), u"071");
  count = 4;
  // The caller gives no filter here, so only one of the forty messages comes back although there
  // is room for four.
  ASSERT_EQ(SmsReadPdu(kInterface, &count, messages), 1);  // filter flag 1, index 1
  EXPECT_EQ(count, 1u);
}

TEST_F(InterfaceExportsTest, SmsSendDeleteAndConfiguration) {
  StartModem(ModemJson(Values(R"("SmsSendCdmaPdu": {"status": "E_MBN_SMS_NETWORK_TIMEOUT"})")));
  // The length counts bytes, so the four hex digits are 2.
  EXPECT_EQ(SmsSendPdu(kInterface, u"0011", 2), 1);
  std::string hex;
  // 300 bytes as 600 hex digits, chosen because 300 does not fit in one byte.
  for (int i = 0; i < 300; ++i) hex += "A5";
  EXPECT_EQ(SmsSendCdmaPdu(kInterface, std::u16string(hex.begin(), hex.end()).c_str(), 300), 0);
  EXPECT_EQ(GetLastMBIMError(), static_cast<HRESULT>(0x80548225u));
  const auto sent = JournalOf("SmsSendCdmaPdu");
  ASSERT_EQ(sent.size(), 1u);
  // Only the low byte of the length is used: 300 is 256 + 44, so 44 bytes are sent, which the
  // journal shows as 88 hex digits. The send is recorded even though its completion failed.
  EXPECT_EQ(sent[0].payloadHex.size(), 44u * 2);  // 300 & 0xFF bytes

  const TarnwellSmsFilter first{1, 1};
  EXPECT_EQ(SmsDelete(kInterface, &first), 1);
  TarnwellSmsConfiguration configuration{};
  ASSERT_EQ(GetSmsConfiguration(kInterface, &configuration), 1);
  EXPECT_EQ(std::u16string(configuration.serviceCenterAddress), u"+491234");
  EXPECT_EQ(configuration.maxMessageIndex, 50u);
  std::u16string address = u"+4999";
  // The extra element copied is the terminator. Without it the tail of the old "+491234" would
  // remain, and the address would read "+499934".
  std::copy(address.begin(), address.end() + 1, configuration.serviceCenterAddress);
  ASSERT_EQ(SetSmsConfiguration(kInterface, &configuration), 1);
  const auto set = JournalOf("SetSmsConfiguration");
  ASSERT_EQ(set.size(), 1u);
  // The address is sent as one byte per character, without the terminator: 2B is "+", 34 is "4"
  // and 39 is "9".
  EXPECT_EQ(set[0].payloadHex, "2B34393939");
}

TEST_F(InterfaceExportsTest, PendingSmsConfigurationGivesNoDataAndNoCode) {
  // One pending answer is enough to make the call fail. Unlike the signal query, this one is not
  // asked again, although a second try would have been answered.
  StartModem(ModemJson(Values(R"("GetSmsConfiguration": {"result": "E_PENDING", "times": 1})")));
  TarnwellSmsConfiguration configuration{};
  EXPECT_EQ(GetSmsConfiguration(kInterface, &configuration), 0);
  // The last error stays 0, so a caller must go by the return value to notice that there is no
  // data.
  EXPECT_EQ(GetLastMBIMError(), 0);
}

}  // namespace
}  // namespace tarnwell::testing
