// The single-port calls over the scripted modem, and the library's export table.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "legacy/legacy.h"
#include "session_fixture.h"
#include "testing/peer_process.h"
#include "util/crc32.h"

namespace {

using kalvex::testing::SessionTest;

// One rule per line, in the form command => reply. The doubled backslashes put the characters \r\n
// into the rules file as text, and the tests expect them back as real line ends. The match rule
// ends in * because the base64 text after the colon depends on the data sent.
constexpr const char* kRules =
    "exact at+cgmr => \\r\\n+CGMR: 1.0\\r\\n\\r\\nOK\\r\\n\n"
    "exact at+bad => \\r\\nERROR\\r\\n\n"
    "match at+b64%b64:* => \\r\\nDATA\\r\\n\\r\\nOK\\r\\n\n";

// The calls under test take no session handle, so the port they work on is state inside the
// library that outlasts a single test. The fixture therefore resets that state before each test
// and closes the port after it.
class LegacyTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    kalvex::LegacyReset();
  }
  // Closes the port while the base fixture is still up. The result is ignored because a test may
  // have closed the port itself, in which case the call returns 0.
  void TearDown() override {
    KALVEX_ComportClose();
    SessionTest::TearDown();
  }
};

TEST_F(LegacyTest, SetupExchangeAndClose) {
  StartModem(kRules);
  EXPECT_EQ(KALVEX_ComportSetup(0), 0);
  ASSERT_EQ(KALVEX_ComportSetup(kCom), 1);
  EXPECT_EQ(KALVEX_ComportSetup(kCom), 0);  // already set up
  char output[3008] = {};
  std::uint16_t length = 0;
  // The first argument is the command's length without its terminator, 7 for at+cgmr.
  ASSERT_EQ(KALVEX_GenericFunction(7, "at+cgmr", &length, output, 2000), 1);
  EXPECT_STREQ(output, "\r\n+CGMR: 1.0\r\n\r\nOK\r\n");
  EXPECT_EQ(length, std::strlen(output));
  // A final ERROR is still a reply.
  ASSERT_EQ(KALVEX_GenericFunction(6, "at+bad", &length, output, 2000), 1);
  EXPECT_STREQ(output, "\r\nERROR\r\n");
  // Without an output buffer the result is 0, but the length is reported.
  EXPECT_EQ(KALVEX_GenericFunction(7, "at+cgmr", &length, nullptr, 2000), 0);
  // 2 for the first line end, 10 for +CGMR: 1.0, 4 for two line ends, 2 for OK and 2 for the last
  // line end make 20.
  EXPECT_EQ(length, 20);
  // The format expands to at+cgmr, so the same rule answers.
  ASSERT_EQ(KALVEX_va_list(&length, output, 2000, "at+%s", "cgmr"), 1);
  EXPECT_STREQ(output, "\r\n+CGMR: 1.0\r\n\r\nOK\r\n");
  EXPECT_EQ(KALVEX_ComportClose(), 1);
  EXPECT_EQ(KALVEX_ComportClose(), 0);
}

TEST_F(LegacyTest, CrcFormCarriesTheBodysCrcAndTheModemAcceptsIt) {
  StartModem(kRules);
  ASSERT_EQ(KALVEX_ComportSetup(kCom), 1);
  char output[3008] = {};
  std::uint16_t length = 0;
  ASSERT_EQ(KALVEX_GenericFunctionCRC32(8, "at@gti:x", &length, output, 2000), 1);
  EXPECT_STREQ(output, "\r\nOK\r\n");  // the modem checked the CRC
  char expected[64];
  // The CRC covers only the 5 bytes after at@, not the prefix. It goes between percent signs as
  // hex without leading zeros, and the closing carriage return is added by the library, since the
  // input has none.
  std::snprintf(expected, sizeof expected, "at@%%0x%x%%gti:x\r",
                KALVEX_compute_crc32(reinterpret_cast<const unsigned char*>("gti:x"), 5));
  EXPECT_TRUE(modem_->WaitJournal(expected));
}

TEST_F(LegacyTest, Base64FormCutsAReplyThatDoesNotFit) {
  StartModem(kRules);
  ASSERT_EQ(KALVEX_ComportSetup(kCom), 1);
  const unsigned char data[] = {'a', 'b', 'c'};
  char output[64] = {};
  ASSERT_EQ(KALVEX_GenericFunctionBase64("at+b64", data, 3, output, sizeof output, 2000), 1);
  EXPECT_STREQ(output, "\r\nDATA\r\n\r\nOK\r\n");
  // The three bytes abc encode to YWJj, sent after the %b64: marker.
  EXPECT_TRUE(modem_->WaitJournal("at+b64%b64:YWJj\r"));
  const std::size_t reply = std::strlen(output);
  // The reply is 14 characters long, so a buffer of exactly 14 has no room for the terminator. The
  // call returns 0 but still leaves the first 13 characters, terminated, in the buffer.
  EXPECT_EQ(KALVEX_GenericFunctionBase64("at+b64", data, 3, output, static_cast<int>(reply), 2000), 0);
  EXPECT_EQ(std::strlen(output), reply - 1);
}

TEST_F(LegacyTest, OverlongInputIsRefusedNotCopied) {
  StartModem(kRules);
  ASSERT_EQ(KALVEX_ComportSetup(kCom), 1);
  // 3102 characters, which still fits the 16-bit length argument, so the refusal is not caused by
  // a wrapped length.
  const std::string longInput = "at" + std::string(3100, 'x');
  char output[3008] = {};
  std::uint16_t length = 7;
  EXPECT_EQ(KALVEX_GenericFunction(static_cast<std::uint16_t>(longInput.size()), longInput.c_str(), &length, output, 500), 0);
  EXPECT_EQ(KALVEX_GenericFunctionCRC32(static_cast<std::uint16_t>(longInput.size()), longInput.c_str(), &length, output, 500), 0);
  EXPECT_EQ(KALVEX_va_list(&length, output, 500, "%s", longInput.c_str()), 0);
  // A short run of x is searched for, so a command sent only in part would be found too.
  EXPECT_EQ(modem_->Journal().find("xxxxxxxx"), std::string::npos);
}

TEST_F(LegacyTest, LineAndTimeOutSettings) {
  StartModem(kRules);
  EXPECT_EQ(KALVEX_SetRTS(1), 0);  // no port yet
  ASSERT_EQ(KALVEX_ComportSetup(kCom), 1);
  EXPECT_EQ(KALVEX_SetRTS(0), 1);
  EXPECT_EQ(KALVEX_SetDTR(1), 1);
  // An unsupported rate is refused with 0, while 921600 is accepted.
  EXPECT_EQ(KALVEX_ComportBaudrateSetup(14400), 0);
  EXPECT_EQ(KALVEX_ComportBaudrateSetup(921600), 1);
  // Zero does not mean no waiting: it reads back as 2500.
  KALVEX_SetTimeOutDelay(0);
  EXPECT_EQ(KALVEX_GetTimeoutDelay(), 2500u);
  // A value above the maximum is cut to 86400000 rather than refused.
  KALVEX_SetMasterTimeOutDelay(100000000);
  EXPECT_EQ(KALVEX_GetMasterTimeoutDelay(), 86400000u);
}

TEST(KalvexLibrary, ExportsExactlyItsTableUndecorated) {
  const auto library = korvo::testing::TestProgramFolder() / "libKALVEX.so";
  const auto result = korvo::testing::RunProgram({"nm", "-D", "--defined-only", library.string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  std::set<std::string> exported;
  std::size_t start = 0;
  // Takes the text after the last space of each nm line, which is the symbol name. If the last
  // line has no line end, find returns npos, substr runs to the end of the text and the loop
  // stops.
  while (start < result.output.size()) {
    const std::size_t end = result.output.find('\n', start);
    const std::string line = result.output.substr(start, end - start);
    start = end == std::string::npos ? result.output.size() : end + 1;
    const auto space = line.rfind(' ');
    if (space != std::string::npos) exported.insert(line.substr(space + 1));
  }
  // The sets must be equal, so a missing export and an extra one both fail. Any change to the
  // library's exports has to be made here as well.
  const std::set<std::string> table = {
      "KALVEX_ChannelModify", "KALVEX_ComportBaudrateSetup", "KALVEX_ComportClose", "KALVEX_ComportSetup",
      "KALVEX_ConnectionCheck", "KALVEX_DedChClose", "KALVEX_DedChOpen", "KALVEX_FlushReceiveBuffer",
      "KALVEX_GenericFunction", "KALVEX_GenericFunctionBase64", "KALVEX_GenericFunctionCRC32", "KALVEX_GetCurrentDir",
      "KALVEX_GetDllVersion", "KALVEX_GetLastError", "KALVEX_GetMasterTimeoutDelay", "KALVEX_GetTimeoutDelay",
      "KALVEX_LowCpuLoadSleepTime", "KALVEX_QueryConnOptions", "KALVEX_QueryConnTypes", "KALVEX_QueryOpenPorts",
      "KALVEX_QueryOptionRange", "KALVEX_RequestBaudrate", "KALVEX_SearchPluginDll", "KALVEX_SessionClose",
      "KALVEX_SessionOpen", "KALVEX_SessionOptions", "KALVEX_SetCurrentDir", "KALVEX_SetDTR",
      "KALVEX_SetMasterTimeOutDelay", "KALVEX_SetRTS", "KALVEX_SetTimeOutDelay", "KALVEX_SocketClose",
      "KALVEX_SocketConnect", "KALVEX_SocketCreate", "KALVEX_SocketDisconnect", "KALVEX_SplitUnsolicited",
      "KALVEX_err_string", "KALVEX_errno", "KALVEX_receive_data", "KALVEX_recv", "KALVEX_send", "KALVEX_set_timeout",
      "KALVEX_slookup", "KALVEX_sprintf", "KALVEX_start_trace", "KALVEX_stop_trace", "KALVEX_trace",
      "KALVEX_trace_setGroupFilter", "KALVEX_trace_setSeverityLevel", "KALVEX_trecv", "KALVEX_tsend", "KALVEX_va_list",
      "KALVEX_vsprintf", "gti_slookup", "gti_sprintf", "gti_sprintf_va"};
  EXPECT_EQ(exported, table);
}

TEST(KalvexLibrary, VersionComesFromTheLibraryFileInTheLibraryDirectory) {
  // Must come before dlopen, because the library attaches to its shared objects as it loads.
  kalvex::testing::FreshIpcNamespace ns;
  const auto folder = korvo::testing::TestProgramFolder().string();
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so the test reaches this copy
  // through dlsym alone.
  void* library = dlopen((folder + "/libKALVEX.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using SetDir = void (*)(const char*);
  using GetVersion = int (*)(char*);
  auto setDir = reinterpret_cast<SetDir>(dlsym(library, "KALVEX_SetCurrentDir"));
  auto getVersion = reinterpret_cast<GetVersion>(dlsym(library, "KALVEX_GetDllVersion"));
  ASSERT_NE(setDir, nullptr);
  ASSERT_NE(getVersion, nullptr);
  char version[64] = {};
  // The directory is passed with a trailing backslash, even after a path written with forward
  // slashes.
  setDir((folder + "\\").c_str());
  EXPECT_EQ(getVersion(version), 1);
  EXPECT_STREQ(version, "4.24");
  // A directory without the library is not an error: the call still returns 1 and fills in a
  // fallback text. Only the null buffer below gives 0.
  setDir("C:\\nowhere\\");
  EXPECT_EQ(getVersion(version), 1);
  EXPECT_STREQ(version, "Unknown version");
  EXPECT_EQ(getVersion(nullptr), 0);
  // Left loaded: the library keeps its process state until the process ends, as it does in a host.
}

}  // namespace
