// The program end to end: Dobrisk started in a working folder, the real serial channel library
// loaded by name, the scripted AT modem on the other side of a pty. The modem's journal shows the
// bytes on the wire; log.txt, the console and the exit code show what a user and the desktop
// tool see.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "channel/tests/modem_process.h"
#include "channel/tests/test_namespace.h"
#include "testing/stand_in_root.h"
#include "program_run.h"

namespace dobrisk {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;


constexpr unsigned kCom = 5;

// Answers the core-dump open with a handle; everything else with OK unless a case says otherwise.
const char* const kRules =
    "match at@cdd:?aramopen* => \\r\\nCDD_SETTINGS_HDL: 0x2A4C)\\r\\n\\r\\nOK\\r\\n\n"
    "exact at+cgmr => \\r\\nFW 1.2.3\\r\\n\\r\\nOK\\r\\n\n"
    "exact ati => \\r\\nKORVO MODEM\\r\\n\\r\\nOK\\r\\n\n"
    "match at* => \\r\\nOK\\r\\n\n";

// The connection check answered with an equipment error, which ends it as ERROR would.
const std::string kPingRefused =
    std::string("exact at@gticom:gti_channel_config[0,9].ch_mode?? => \\r\\n+CME ERROR: 3\\r\\n\n") + kRules;

// What the library itself says on the line when it opens a session.
const std::string kOpening = "at@gticom:gti_channel_config[0,9].ch_mode??\rate0\r";
const std::string kSuccess = "SUCCESS: Operation complete with success.\n";
const std::string kFlex28(28, 'F');

std::string CoreDump(const std::string& open, const std::string& device, const std::string& ymodem) {
  return "at@cdd:Paramreset()\r" + open + "(CDD_SETTINGS_ACCESS_NVM)\r" +
         "at@cdd:paramwrite(0x2A4C, AUTOSETTING_ENABLED, 0)\r"
         "at@cdd:paramwrite(0x2A4C, COREDUMP_DEVICE, " + device + ")\r"
         "at@cdd:paramwrite(0x2A4C, USB_CONFIG, 1)\r"
         "at@cdd:paramwrite(0x2A4C, YMODEM_PROTOCOL_ENABLED, " + ymodem + ")\r"
         "at@cdd:paramclose(0x2A4C)\r";
}

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string out;           // the whole standard output
  std::string wire;          // the commands after the session's opening; "-" for no session at all
  std::vector<std::string> logHolds;
  std::string rules = kRules;
  std::string input = "";
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class DobriskRun : public ::testing::TestWithParam<RunCase> {
 protected:
  void StartModem(const std::string& rules) {
    modem_ = std::make_unique<kalvex::testing::ModemProcess>(root_.path(), kCom, rules);
    ASSERT_TRUE(modem_->WaitReady());
  }
  ProgramRun Run(std::vector<std::string> args, const std::string& input = "") {
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "Dobrisk";
    work_ = root_.path() / "work";
    fs::create_directories(work_);
    return testing::RunInFolder(program, std::move(args), work_, input);
  }
  std::string Log() const { return testing::ReadFile(work_ / "log.txt"); }

  kalvex::testing::FreshIpcNamespace ns_;
  korvo::testing::ScopedTempRoot root_;
  std::unique_ptr<kalvex::testing::ModemProcess> modem_;
  fs::path work_;
};

TEST_P(DobriskRun, WireLogConsoleAndExitCode) {
  const RunCase& c = GetParam();
  StartModem(c.rules);
  const ProgramRun run = Run(c.args, c.input);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(modem_->Journal(), c.wire == "-" ? "" : kOpening + c.wire);
  const std::string log = Log();
  for (const std::string& text : c.logHolds) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  // Every line of the log carries its stamp.
  std::size_t start = 0;
  while (start < log.size()) {
    EXPECT_NE(log.find(" (ms: ", start), std::string::npos);
    start = log.find('\n', start) + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, DobriskRun,
    ::testing::Values(
        RunCase{"NoArgument", {}, 1, "", "-", {}},
        RunCase{"Help", {"-h"}, 0, "", "-", {}},
        // The library reads its version from the library folder: here the working folder, which has none.
        RunCase{"Versions", {"-v"}, 0, "1.0.0.0\nKALVEX.dll: Unknown version\n" + kSuccess, "-",
                {"HOBRIN_load_kalvex_dll", "1.0.0.0", "KALVEX.dll: Unknown version", "  - Error closing port!"}},
        RunCase{"FlagY", {"-c", "3", "-y"}, 0, "flag y\n", "-", {"COMPORT = 3"}},
        RunCase{"Test", {"-c", "5", "-t"}, 0, kSuccess, "at\r",
                {"COMPORT = 5", "HOBRIN_setup_interface (Comport=5, baud_rate=115200)", "  > at\n", "  < OK\r\n",
                 "  - Expect OK: SUCCESS!", "HOBRIN_close_interface", "Library unloaded: \"KALVEX.dll\"."}},
        RunCase{"Trigger", {"-c", "5", "-x"}, 0, kSuccess, "at+xlog=4\r", {"  > at+xlog=4"}},
        RunCase{"CoreDumpYmodem", {"-c", "5", "-g"}, 0, kSuccess, CoreDump("at@cdd:paramopen", "10", "1"), {}},
        RunCase{"CoreDumpNoYmodem", {"-c", "5", "-l"}, 0, kSuccess, CoreDump("at@cdd:Paramopen", "10", "0"), {}},
        RunCase{"CoreDumpUsbNoYmodem", {"-c", "5", "-u"}, 0, kSuccess, CoreDump("at@cdd:Paramopen", "4", "0"), {}},
        RunCase{"CoreDumpUsbYmodem", {"-c", "5", "-w"}, 0, kSuccess, CoreDump("at@cdd:paramopen", "4", "1"), {}},
        RunCase{"CoreDumpLAndU", {"-c", "5", "-lu"}, 0, kSuccess,
                CoreDump("at@cdd:Paramopen", "4", "0") + CoreDump("at@cdd:Paramopen", "4", "0"), {}},
        RunCase{"Flex28", {"-c", "5", "-s", kFlex28}, 0, kSuccess,
                "at@nvm:cal_prodparm.cust_parms.flex_ver=\"" + kFlex28 + "\";\rat@nvm:store_nvm_sync(cal_prodparm)\r", {}},
        RunCase{"Flex29", {"-c", "5", "-s", kFlex28 + "X"}, 1, "", "-", {"Flex version longer than 28 characters"}},
        RunCase{"FreeCommand", {"-c", "5", "-a", "at+cgmr"}, 0, "at+cgmr\n\r\nFW 1.2.3\r\n\r\nOK\r\n" + kSuccess,
                "at+cgmr\r", {"  < FW 1.2.3"}},
        RunCase{"Prompt", {"-c", "5", "-z"}, 0,
                "\r\nPlease input AT command:\r\n\r\nOK\r\n\r\nPlease input AT command:\r\n\r\nKORVO MODEM\r\n\r\nOK\r\n"
                "\r\nPlease input AT command:\r\n" + kSuccess,
                "at\rati\r", {"  < KORVO MODEM"}, kRules, "at\nati\n"},
        RunCase{"UnknownLetter", {"-c", "5", "-q"}, 1, "", "-", {"Unknown option character: -q' ### ERROR ###"}},
        RunCase{"MissingArgument", {"-t", "-c"}, 1, "", "-", {"Argument missing from option: -c' ### ERROR ###"}},
        RunCase{"ModemAnswersError", {"-c", "5", "-t"}, 1, "", "at\r", {"  < ERROR", "  - Expect OK: FAILED! ### ERROR ###"},
                "match at* => \\r\\nERROR\\r\\n\n"},
        RunCase{"SilentModem", {"-c", "5", "-t"}, 1, "", "at\r",
                {"HOBRIN_kalvex_recv 2nd time", "  - KALVEX_recv returned (-1) error. ### ERROR ###"}, "exact at => withhold\n"},
        RunCase{"PortMissing", {"-c", "9", "-t"}, 1, "", "-", {"  - Error opening port (=9)!"}},
        // An equipment error is a final answer: the connection check is answered at once, and
        // what follows reaches the modem with its own answer.
        RunCase{"PingAnsweredWithEquipmentError", {"-c", "5", "-t"}, 0, kSuccess, "at\r", {"  < OK"}, kPingRefused},
        RunCase{"FreeCommandAfterAPingAnsweredWithEquipmentError", {"-c", "5", "-a", "at+cgmr"}, 0,
                "at+cgmr\n\r\nFW 1.2.3\r\n\r\nOK\r\n" + kSuccess, "at+cgmr\r", {"  < FW 1.2.3"}, kPingRefused},
        RunCase{"FreeCommandAnsweredWithEquipmentError", {"-c", "5", "-a", "at+cpin?"}, 0,
                "at+cpin?\n\r\n+CME ERROR: 10\r\n" + kSuccess, "at+cpin?\r", {"  < +CME ERROR: 10"},
                "exact at+cpin? => \\r\\n+CME ERROR: 10\\r\\n\n" + std::string(kRules)}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// log.txt is never written through a link planted in the working folder: the run says why and
// the file the link leads to stays as it was.
TEST(DobriskLog, ALinkUnderTheLogNameIsRefused) {
  kalvex::testing::FreshIpcNamespace ns;
  korvo::testing::ScopedTempRoot root;
  std::ofstream(root.path() / "victim.txt") << "keep";
  fs::create_symlink(root.path() / "victim.txt", root.path() / "log.txt");
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "Dobrisk";
  const ProgramRun run = testing::RunInFolder(program, {"-c", "9", "-x"}, root.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("ERROR: cannot create log.txt: it is a symbolic link\n", 0), 0u) << run.err;
  EXPECT_EQ(testing::ReadFile(root.path() / "victim.txt"), "keep");
}

TEST(DobriskPort, AMissingPortSaysSoOnTheErrorStream) {
  kalvex::testing::FreshIpcNamespace ns;
  korvo::testing::ScopedTempRoot root;
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "Dobrisk";
  const ProgramRun run = testing::RunInFolder(program, {"-c", "9", "-x"}, root.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "ERROR: could not open port COM9 (see log.txt)\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace dobrisk
