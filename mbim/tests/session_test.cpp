// The session core: the request pattern and its results, binding, time-outs, error texts,
// the log, enumeration, and re-binding when the interface goes and comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>

#include "mbim/src/event_sink.h"
#include "mbim/src/library_state.h"
#include "mbim/src/library_state.h"
#include "mbim/src/log.h"
#include "mbim/tests/tarnwell_fixture.h"
#include "platform/text/codec.h"

namespace tarnwell::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Narrow(const char16_t* text) { return platform::text::Utf16ToUtf8(text); }

class SessionTest : public TarnwellTest {};

// The request pattern, shown on SetCommand of the trace service: one scripted command per case.
TEST_F(SessionTest, RequestPatternResults) {
  struct Case {
    const char* name;
    const char* script;  // the set command's script
    int expected;
    HRESULT lastError;  // after the call; the earlier failure when the call succeeds
  };
  const Case cases[] = {
      {"immediate S_OK, completion good", R"({"response": "0A0B"})", 1, 0},
      {"E_PENDING then good completion", R"({"result": "E_PENDING", "times": 1, "delay_ms": 20})", 1, 0},
      {"E_PENDING then failing completion", R"({"result": "E_PENDING", "times": 1, "status": "E_MBN_PIN_REQUIRED"})", 0,
       static_cast<HRESULT>(0x80548210u)},
      {"no completion: time-out", R"({"completes": false})", 0, static_cast<HRESULT>(0x80070102u)},
      {"S_FALSE is a failure", R"({"result": "S_FALSE", "times": 1})", 0, 1},
      {"immediate failure", R"({"result": "E_MBN_RADIO_POWER_OFF"})", 0, static_cast<HRESULT>(0x80548208u)},
  };
  int cid = 10;
  std::string set;
  for (const Case& c : cases) set += (set.empty() ? "" : ",") + std::string("\"") + std::to_string(cid++) + "\": " + c.script;
  StartModem(ModemJson("", R"([{"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {)" + set + "}}]"));
  SetWaitTimeout(kWaitServiceSet, 150);

  cid = 10;
  HRESULT previousFailure = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE response[8] = {};
    ULONG length = sizeof response;
    EXPECT_EQ(SetCommand(kInterface, kTrace, static_cast<ULONG>(cid++), 0, nullptr, &length, response), c.expected);
    const HRESULT expectedLast = c.expected == 1 ? previousFailure : c.lastError;
    EXPECT_EQ(GetLastMBIMError(), expectedLast);
    if (c.expected == 0) previousFailure = c.lastError;
  }
}

TEST_F(SessionTest, SecondInterfaceIdWhileBoundIsIgnored) {
  StartModem(ModemJson());
  ASSERT_EQ(ConnectInterface(kInterface), S_OK);
  EXPECT_EQ(ConnectInterface(u"{99999999-2222-3333-4444-555555555555}"), S_OK);
  ULONG length = 4;
  BYTE response[4];
  ASSERT_EQ(QueryCommand(u"{99999999-2222-3333-4444-555555555555}", kFirmware, 0, 0, nullptr, &length, response), 1);
  for (const auto& entry : JournalOf("QueryCommand")) EXPECT_EQ(entry.interfaceId, Narrow(kInterface));
}

TEST_F(SessionTest, BindToMissingInterfaceFailsAndRetriesWholeBind) {
  StartModem(ModemJson());
  EXPECT_EQ(ConnectInterface(u"{99999999-2222-3333-4444-555555555555}"), static_cast<HRESULT>(0x80070490u));
  EXPECT_EQ(ConnectInterface(kInterface), S_OK);
  RegisterEvents(nullptr, nullptr, 0x2, &CallbackLog::Record);
  // One advise per event interface after the retry: a registration change is reported once.
  State().sink->OnRegisterStateChange(nullptr);
  EXPECT_EQ(CallbackLog::Instance().Records().size(), 1u);
}

TEST_F(SessionTest, WaitTimeoutsByKind) {
  const ULONG initial[] = {60000, 120000, 300000, 30000, 30000, 30000};
  for (ULONG kind = 0; kind < 6; ++kind) {
    ResetLibraryStateForTests();
    ULONG value = 0;
    ASSERT_EQ(GetWaitTimeout(kind, &value), 1);
    EXPECT_EQ(value, initial[kind]) << "kind " << kind;
  }
  EXPECT_EQ(SetWaitTimeout(6, 1), 0);
  ULONG untouched = 12345;
  EXPECT_EQ(GetWaitTimeout(6, &untouched), 0);
  EXPECT_EQ(untouched, 12345u);
  EXPECT_EQ(SetWaitTimeout(5, 77), 1);
  ULONG value = 0;
  EXPECT_EQ(GetWaitTimeout(5, &value), 1);
  EXPECT_EQ(value, 77u);
}

TEST_F(SessionTest, ErrorTexts) {
  struct Case {
    std::uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, "The operation was successful."},
      {21, "The device is not ready."},
      {0x80070015u, "The device is not ready.\r\n"},  // the system's text for HRESULT_FROM_WIN32(21)
      {0x80070057u, "The device detected invalid parameters in the send request."},
      {0x80070102u, "The wait operation timed out.\r\n"},
      {0x80070490u, "ERROR_NOT_FOUND"},
      {0x80548212u, "Generic Failure."},
      {0x80548229u, "The device/SIM memory is full."},
      {50, "The request is not supported.\r\n"},
      {0x80548211u, "Unknown Error."},  // neither the table nor the system knows it
      {0x12345678u, "Unknown Error."},
  };
  for (const Case& c : cases) {
    const char16_t* text = GetErrorCodeString(static_cast<HRESULT>(c.code));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Narrow(text), c.text) << std::hex << c.code;
  }
}

TEST_F(SessionTest, EntryPointsWithoutFunctionFailAndKeepLastError) {
  StartModem(ModemJson());
  ULONG length = 0;
  ASSERT_EQ(QueryCommand(kInterface, u"{00000000-0000-0000-0000-000000000000}", 0, 0, nullptr, &length, nullptr), 0);
  const HRESULT failure = GetLastMBIMError();
  ASSERT_NE(failure, 0);
  EXPECT_EQ(PIN_Enter(kInterface, 1, u"1234"), 0);
  EXPECT_EQ(OpenDriver(), 0);
  EXPECT_EQ(GetPinList(nullptr, nullptr), 0);
  EXPECT_EQ(GetLastMBIMError(), failure);
}

TEST_F(SessionTest, LogShowsErrorsOnlyUntilDebugLevelOne) {
  StartModem(ModemJson());
  ULONG length = 4;
  BYTE response[4];
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(QueryCommand(kInterface, kFirmware, 0, 0, nullptr, &length, response), 1);
  ASSERT_EQ(QueryCommand(kInterface, kFirmware, 9, 0, nullptr, &length, response), 0);  // unknown CID
  std::string quiet = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(quiet, Not(HasSubstr("completed successfully")));
  EXPECT_THAT(quiet, HasSubstr("Tarnwell Got error 0x80070032  for command \"QueryCommand\"\n"));

  ASSERT_EQ(SetDebugLevel(1), 1);
  const auto logFile = root_.path() / "tarnwell.log";
  ASSERT_EQ(StartLogging(platform::text::Utf8ToUtf16(logFile.string()).c_str()), 1);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(QueryCommand(kInterface, kFirmware, 0, 0, nullptr, &length, response), 1);
  std::string loud = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(StopLogging(), 1);
  EXPECT_THAT(loud, HasSubstr("\t QueryCommand call successful\n"));
  EXPECT_THAT(loud, HasSubstr("Tarnwell Command \"QueryCommand\" completed successfully.\n"));
  std::ifstream in(logFile);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_THAT(file.str(), HasSubstr("Tarnwell Command \"QueryCommand\" completed successfully.\n"));
  EXPECT_EQ(StopLogging(), 1);  // without an open file too
}

// An exception from below (the platform's objects, the standard library) stops at the export:
// the caller gets the failure value, the last error says what kind, and the log names it.
TEST_F(SessionTest, AnExceptionInsideAnExportIsItsFailure) {
  class ThrowingSignal final : public mbn::IMbnSignal {
   public:
    explicit ThrowingSignal(std::function<void()> raise) : raise_(std::move(raise)) {}
    HRESULT GetSignalStrength(ULONG*) override {
      raise_();
      return S_OK;
    }
    HRESULT GetSignalError(ULONG*) override { return S_OK; }

   private:
    std::function<void()> raise_;
  };
  struct Case {
    const char* name;
    std::function<void()> raise;
    HRESULT lastError;
    const char* logged;
  };
  const Case cases[] = {
      {"a runtime error", [] { throw std::runtime_error("broken signal"); }, static_cast<HRESULT>(0x8000FFFFu),
       "Tarnwell Caught \"broken signal\" in \"GetSignalStrength\"\n"},
      {"out of memory", [] { throw std::bad_alloc(); }, static_cast<HRESULT>(0x8007000Eu),
       "Tarnwell Caught \"std::bad_alloc\" in \"GetSignalStrength\"\n"},
      {"not an exception class", [] { throw 7; }, static_cast<HRESULT>(0x8000FFFFu),
       "Tarnwell Caught \"an exception of an unknown type\" in \"GetSignalStrength\"\n"},
  };
  StartModem(ModemJson());
  ASSERT_EQ(ConnectInterface(kInterface), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard guard(State().lock);
      State().objects.signal = std::make_shared<ThrowingSignal>(c.raise);
    }
    ULONG strength = 99;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(GetSignalStrength(kInterface, &strength), 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(strength, 99u);
    EXPECT_EQ(GetLastMBIMError(), c.lastError);
    EXPECT_THAT(printed, HasSubstr(c.logged));
  }
}

TEST(TarnwellLog, TimestampReadsDayFirst) {
  EXPECT_EQ(platform::text::Utf16ToUtf8(FormatTimestamp(7, 3, 2015, 14, 5, 9, 42)), "07-03-2015 14:05:09:042 ");
}

TEST_F(SessionTest, EnumInterfaceListsBraceTextsInUpperCase) {
  StartModem(R"({"interfaces": [{"id": "{11111111-2222-3333-4444-555555555555}"},
                                {"id": "{abcdef01-2345-6789-abcd-ef0123456789}"}]})");
  ULONG count = 99;
  char16_t ids[4][TARNWELL_TEXT_UNITS] = {};
  ASSERT_EQ(EnumInterface(&count, ids), 1);
  ASSERT_EQ(count, 2u);
  std::vector<std::string> texts = {Narrow(ids[0]), Narrow(ids[1])};
  EXPECT_THAT(texts, ::testing::UnorderedElementsAre("{11111111-2222-3333-4444-555555555555}",
                                                     "{ABCDEF01-2345-6789-ABCD-EF0123456789}"));
}

TEST_F(SessionTest, EnumInterfaceWithoutInterfacesSucceedsWithNone) {
  StartModem(R"({"interfaces": []})");
  ULONG count = 99;
  EXPECT_EQ(EnumInterface(&count, nullptr), 1);
  EXPECT_EQ(count, 0u);
}

// A reboot: the interface goes away and comes back; the library binds again and reopens the
// command session that was open, so the next command works without any call from the client.
TEST_F(SessionTest, ArrivalRebindsAndReopensSessions) {
  StartModem(ModemJson());
  ASSERT_EQ(RegisterEvents(nullptr, nullptr, 0x80, &CallbackLog::Record), 1);
  ULONG length = 0;
  ASSERT_EQ(SetCommand(kInterface, kFirmware, 1, 0, nullptr, &length, nullptr), 1);  // reboot
  ASSERT_TRUE(CallbackLog::Instance().WaitFor(128, 1));  // arrival, reported after the re-bind

  const auto records = CallbackLog::Instance().Records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].category, 128u);
  EXPECT_EQ(records[0].code, 0u);  // removal first, with the bound interface's id
  EXPECT_EQ(platform::text::Utf16ToUtf8(records[0].interfaceId), Narrow(kInterface));
  EXPECT_EQ(platform::text::Utf16ToUtf8(records[1].interfaceId), Narrow(kInterface));

  std::vector<std::string> operations;
  for (const auto& entry : Journal()) operations.push_back(entry.operation);
  EXPECT_THAT(operations, ::testing::ElementsAre("OpenCommandSession", "SetCommand", "InterfaceRemoval",
                                                 "InterfaceArrival", "OpenCommandSession"));
  BYTE response[4];
  length = sizeof response;
  EXPECT_EQ(QueryCommand(kInterface, kFirmware, 0, 0, nullptr, &length, response), 1);
  EXPECT_EQ(length, 2u);
}

TEST_F(SessionTest, RemovalBeforeAnyBindReportsUnknown) {
  // Late enough that the registration comes first on a loaded machine too.
  StartModem(R"({"interfaces": [{"id": "{11111111-2222-3333-4444-555555555555}", "remove_ms": 1000}]})");
  ASSERT_EQ(RegisterEvents(nullptr, nullptr, 0x80, &CallbackLog::Record), 1);
  ASSERT_TRUE(CallbackLog::Instance().WaitFor(128, 0));
  EXPECT_EQ(CallbackLog::Instance().Records()[0].interfaceId, u"Unknown");
}

// The library going (unloaded, or its process ending) while the interface that came back is
// being bound takes every advice back before the sink goes: no event reaches a destroyed sink.
// The going is swept across the arrival, 50 ms after the reboot.
TEST_F(SessionTest, GoingWhileTheReturningInterfaceIsBoundLeavesNoEventToTheGoneSink) {
  for (int delayMs = 40; delayMs <= 60; ++delayMs) {
    StartModem(ModemJson());
    ASSERT_EQ(RegisterEvents(nullptr, nullptr, 0x80, &CallbackLog::Record), 1);
    ULONG length = 0;
    ASSERT_EQ(SetCommand(kInterface, kFirmware, 1, 0, nullptr, &length, nullptr), 1);  // reboot
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ShutdownMbnManagers();
    // What the arrival would still deliver (the new interface's ready state) has time to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ResetLibraryStateForTests();
    mbn::InstallModem(nullptr);
    modem_.reset();
  }
}

}  // namespace
}  // namespace tarnwell::testing
