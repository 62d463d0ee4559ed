// The verbs against the real Tarnwell on the simulated modem: what the modem was told (its
// journal), what CMDlog.txt says, the console, the exit code and the pauses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem_cmd/tests/quorvanecmd_fixture.h"

namespace quorvanecmd::testing {
namespace {

// The default texts, written out: "Korvo" and "Korvo Mobile Broadband Module" in UTF-16LE hex.
const std::string kIdentity =
    ",\"NO_SS\",0x4B56,\"4B006F00720076006F00\",0x0736,\"4B006F00720076006F0020004D006F00620069006C0065002000420072006F00"
    "6100640062006100"
    "6E00640020004D006F00640075006C006500\")";
// Built from kIdentity, which must stay defined above it: strings at namespace scope in one file
// are initialised in the order they are written.
const std::string kEnableText =
    "at@usbmwtestfw:usb_profile_set_nvm_configuration(USBPOW_ID_DEFAULT,\"MBIM;3ACM\"" + kIdentity;
// Differs from the enabling text only by the missing ";3ACM"; the identity fields have to stay the
// same, or disabling would also change what the modem reports itself as.
const std::string kDisableText =
    "at@usbmwtestfw:usb_profile_set_nvm_configuration(USBPOW_ID_DEFAULT,\"MBIM\"" + kIdentity;

// What a profile command logs for the scenario's default response 020000004F4B: length 2, then 4F
// 4B, which is "OK".
const std::string kReplyLog = "Korvo USB Profile Extensions\n\n\nMBIM_CID_KORVO_USBPROFILE\nResponse = OK\n\n";
// Logged once for each command that went through, so a verb that sends a profile and then a reboot
// leaves it twice.
const std::string kDone = "Command \"EXT\" completed successfully.\n";

// What one successful run must leave behind. Commands and pauses are compared in order, so a
// reboot ahead of the profile would fail the case.
struct VerbCase {
  const char* verb;
  std::vector<std::pair<std::string, std::string>> setCommands;  // service, payload hex ("-": none)
  std::string commandLog;
  std::vector<int> pauses;
};

// The 500 ms pause appears just for the verbs that send two commands; the 5000 ms one follows
// every successful reboot request and matches the five seconds announced on the console. Run
// records both, so the test does not wait for them.
TEST_F(QuorvanecmdTest, EachVerbInBothSpellingsTellsTheModemItsPayloadThenReboots) {
  const VerbCase cases[] = {
      {"DISABLEACM",
       {{kUsbProfileService, UsbProfilePayloadHex(kDisableText)}, {kFirmwareService, "-"}},
       kReplyLog + kDone + kDone,
       {500, 5000}},
      {"disableacm",
       {{kUsbProfileService, UsbProfilePayloadHex(kDisableText)}, {kFirmwareService, "-"}},
       kReplyLog + kDone + kDone,
       {500, 5000}},
      {"ENABLEACM",
       {{kUsbProfileService, UsbProfilePayloadHex(kEnableText)}, {kFirmwareService, "-"}},
       "Send enable ACM cmd. Default USB profile\n" + kReplyLog + kDone + kDone,
       {500, 5000}},
      {"enableacm",
       {{kUsbProfileService, UsbProfilePayloadHex(kEnableText)}, {kFirmwareService, "-"}},
       "Send enable ACM cmd. Default USB profile\n" + kReplyLog + kDone + kDone,
       {500, 5000}},
      {"REBOOTMODEM", {{kFirmwareService, "-"}}, "Send reboot modem cmd.\n" + kDone, {5000}},
      {"rebootmodem", {{kFirmwareService, "-"}}, "Send reboot modem cmd.\n" + kDone, {5000}},
  };
  for (const VerbCase& test : cases) {
    // Takes the previous case's journal away along with its scenario; otherwise SetCommands would
    // be read from a folder still holding the earlier run's entries.
    std::filesystem::remove_all(root_.path() / "dev");
    WriteScenario(ModemScenario());
    const RunResult result = Run({test.verb});
    EXPECT_EQ(result.exitCode, 0) << test.verb << "\n" << result.console;
    EXPECT_EQ(SetCommands(), test.setCommands) << test.verb;
    EXPECT_EQ(result.commandLog, test.commandLog) << test.verb;
    EXPECT_EQ(result.pauses, test.pauses) << test.verb;
    EXPECT_TRUE(result.console.starts_with("Quorvane command line version 1.4D \n")) << test.verb;
    // The closing lines are the same for all three verbs, since each of them ends with the reboot
    // request.
    EXPECT_TRUE(result.console.ends_with(
        "...\n...\nCommand send SUCCESS...\nPlease wait 5 seconds for modem reboot...\n"))
        << test.verb;
    // The second button finds the interface current and does not enumerate again.
    const std::size_t first = result.console.find("CL_Detect Succeeded Found 1 interfaces\n");
    EXPECT_NE(first, std::string::npos) << test.verb;
    EXPECT_EQ(result.console.find("CL_Detect", first + 1), std::string::npos) << test.verb;
  }
}

// Compares the whole console text, so an added, lost or reordered line fails here. The two
// "Service =" lines show the order of the commands: first the USB-profile service, then the
// firmware service, both on the interface set once at the start.
TEST_F(QuorvanecmdTest, EnableConsoleShowsTheStepsInOrder) {
  WriteScenario(ModemScenario());
  const RunResult result = Run({"ENABLEACM"});
  EXPECT_EQ(result.console,
            std::string("Quorvane command line version 1.4D \n"
                        "Send ENABLE 3ACM command...\n"
                        "CL_Detect Succeeded Found 1 interfaces\n"
                        "Interface set to ") +
                kInterfaceId +
                "\nService = " + kUsbProfileService +
                "\nEnter AT Command Info\n"
                "Service = " +
                kFirmwareService +
                "\n...\n...\nCommand send SUCCESS...\nPlease wait 5 seconds for modem reboot...\n");
}

TEST_F(QuorvanecmdTest, MissingOrUnknownVerbPrintsTheUsageAndTellsTheModemNothing) {
  WriteScenario(ModemScenario());
  const std::string usage =
      "Usage:\n1. Disable all ACM:\nQuorvanecmd.exe DISABLEACM\n \n2. Enable ACM:\nQuorvanecmd.exe ENABLEACM\n \n"
      "3. Reboot Modem via MBIM:\nQuorvanecmd.exe REBOOTMODEM\n";
  // A verb counts only in the spellings the tool knows: mixed case, MSTART in capitals and a
  // shortened name all miss. Two valid verbs on one line are refused as well, and neither is
  // carried out.
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"DisableAcm"}, {"MSTART"}, {"reboot"}, {"ENABLEACM", "REBOOTMODEM"}};
  // The dev folder is not cleared between these runs: the journal has to stay empty through all
  // five, so a command sent by an earlier one would still show up later.
  for (const auto& arguments : commandLines) {
    const RunResult result = Run(arguments);
    const std::string shown = arguments.empty() ? "(none)" : arguments[0];
    EXPECT_EQ(result.exitCode, 1) << shown;
    EXPECT_NE(result.console.find("Quorvane command line version 1.4D \n" + usage), std::string::npos) << shown;
    EXPECT_NE(result.console.find("Exit code: 0 the modem took the command, 1 this usage"), std::string::npos);
    EXPECT_EQ(result.commandLog, "") << shown;
    EXPECT_TRUE(SetCommands().empty()) << shown;
  }
}

// A line under atConfig replaces the default text whole, identity fields included. ENABLEACM sends
// it as it stands, while DISABLEACM sends it with the function list cut from "MBIM;3ACM" to
// "MBIM".
TEST_F(QuorvanecmdTest, CustomisedLineFromToolIniIsSentInPlaceOfTheDefault) {
  const std::string line = "at@usbmwtestfw:usb_profile_set_nvm_configuration(USBPOW_ID_DEFAULT,\"MBIM;3ACM\",\"NO_SS\","
                           "0x1234,\"41004200\",0x5678,\"43004400\")";
  const std::string disabling = "at@usbmwtestfw:usb_profile_set_nvm_configuration(USBPOW_ID_DEFAULT,\"MBIM\",\"NO_SS\","
                                "0x1234,\"41004200\",0x5678,\"43004400\")";
  // Written once for both cases: tool.ini lies in the working folder, which the removal of dev in
  // the loop leaves alone.
  WriteToolIni("[logDialogConfig]\r\nbplogIsRunning=0\r\n[devToolsDialog]\r\natConfig=" + line + "\r\n");
  struct Case {
    const char* verb;
    std::string sent;
    std::string firstLogLine;
  };
  // Only enabling names the kind of profile in its first log line; disabling starts directly with
  // the heading of the profile command.
  const Case cases[] = {{"ENABLEACM", line, "Send enable ACM cmd. Customized USB profile\n"},
                        {"DISABLEACM", disabling, "Korvo USB Profile Extensions\n"}};
  for (const Case& test : cases) {
    std::filesystem::remove_all(root_.path() / "dev");
    WriteScenario(ModemScenario());
    const RunResult result = Run({test.verb});
    EXPECT_EQ(result.exitCode, 0) << test.verb;
    // The profile and the reboot that follows it. This has to be an ASSERT, because the next check
    // takes element 0, which an empty list would not have.
    ASSERT_EQ(SetCommands().size(), 2u) << test.verb;
    EXPECT_EQ(SetCommands()[0], std::make_pair(std::string(kUsbProfileService), UsbProfilePayloadHex(test.sent)))
        << test.verb;
    EXPECT_TRUE(result.commandLog.starts_with(test.firstLogLine)) << test.verb;
    // The console shows the line as tool.ini holds it, also for DISABLEACM, where the text sent is
    // the shortened one.
    EXPECT_NE(result.console.find("You are using customized USB profile:\n"
                                  "===============================================\n" +
                                  line +
                                  "\n===============================================\n"
                                  "If you want to change, please modify the [devToolsDialog] part in tool.ini.\n"),
              std::string::npos)
        << test.verb;
  }
}

// One way for a run to fail. An empty `toolIni` means that no file is written, so the default
// profile applies.
struct RefusalCase {
  const char* rule;
  const char* verb;
  std::string scenario;
  std::string toolIni;
  std::string commandLog;  // as CMDlog.txt holds it
  std::vector<std::string> setCommands;  // the services the modem received a command of
};

TEST_F(QuorvanecmdTest, RefusalsWriteAFailureLineAndNoReboot) {
  // One character too many: the prefix "at@usbmwtestfw:" has 15 characters, and 15 + 1009 = 1024,
  // while 1023 is the most that fits.
  const std::string tooLong = "atConfig=at@usbmwtestfw:" + std::string(1009, 'x') + "\r\n";
  // The cases fail at different depths, and `setCommands` tells them apart. A command the modem
  // refused, at once through "result" or on completion through "status", is still in the journal.
  // A missing service, a missing interface or a refused customised line stops the run before
  // anything reaches the modem. E_FAIL is 0x80004005; 0x80070032 and 0x80070490 wrap the Win32
  // errors 50 (not supported) and 1168 (element not found).
  const RefusalCase cases[] = {
      {"profile command refused at once", "ENABLEACM", ModemScenario(R"({"result": "E_FAIL"})"), "",
       "Send enable ACM cmd. Default USB profile\nKorvo USB Profile Extensions\n"
       "Command \"EXT\" failed: the USB-profile command failed with 0x80004005.\n",
       {kUsbProfileService}},
      {"profile command completes with a failure", "DISABLEACM", ModemScenario(R"({"status": "0x80070032"})"), "",
       "Korvo USB Profile Extensions\n"
       "Command \"EXT\" failed: the USB-profile command failed with 0x80070032.\n",
       {kUsbProfileService}},
      {"modem without the USB-profile service", "ENABLEACM",
       std::string(R"({"interfaces": [{"id": ")") + kInterfaceId + R"(", "services": [{"id": ")" + kFirmwareService +
           R"(", "set": {"1": {}}}]}]})",
       "",
       "Send enable ACM cmd. Default USB profile\nKorvo USB Profile Extensions\n"
       "Command \"EXT\" failed: the USB-profile command failed with 0x80070490.\n",
       {}},
      {"no modem at all", "REBOOTMODEM", R"({"interfaces": []})", "",
       "Send reboot modem cmd.\nCommand \"EXT\" failed: no MBIM interface was found.\n", {}},
      {"reboot refused", "REBOOTMODEM", ModemScenario("{}", R"({"result": "E_FAIL"})"), "",
       "Send reboot modem cmd.\n"
       "Command \"EXT\" failed: the reboot request to the firmware service failed with 0x80004005.\n",
       {kFirmwareService}},
      {"customised line too long", "ENABLEACM", ModemScenario(), "[devToolsDialog]\r\n" + tooLong,
       "Customized USB profile refused: 1024 characters, at most 1023 fit; nothing sent.\n", {}},
      {"customised line with ACM but no MBIM; to disable", "DISABLEACM", ModemScenario(),
       "[devToolsDialog]\r\natConfig=at@usbmwtestfw:x(U,\"NCM;3ACM\")\r\n",
       "Korvo USB Profile Extensions\n"
       "Command \"EXT\" failed: the customized USB profile holds \"ACM\" but no \"MBIM;\" function list to cut "
       "down.\n",
       {}},
  };
  for (const RefusalCase& test : cases) {
    std::filesystem::remove_all(root_.path() / "dev");
    // tool.ini is outside dev and needs its own removal, or the customised line of one case would
    // carry over into the next. Removing a file that is not there does no harm.
    std::filesystem::remove(work() / "tool.ini");
    WriteScenario(test.scenario);
    if (!test.toolIni.empty()) WriteToolIni(test.toolIni);
    const RunResult result = Run({test.verb});
    EXPECT_EQ(result.exitCode, 2) << test.rule;
    // An exact comparison over several runs in one folder: it holds only if each run starts
    // CMDlog.txt afresh instead of appending to it.
    EXPECT_EQ(result.commandLog, test.commandLog) << test.rule;
    std::vector<std::string> services;
    for (const auto& command : SetCommands()) services.push_back(command.first);
    EXPECT_EQ(services, test.setCommands) << test.rule << ": no reboot may follow a refused profile";
    EXPECT_TRUE(result.console.ends_with(
        "...\n...\nCommand send FAILED...\nPlease check CMDlog.txt for more details...\n"))
        << test.rule;
    // Neither the pause before a reboot nor the wait after one may be taken once a command has
    // failed.
    EXPECT_EQ(result.pauses, std::vector<int>{}) << test.rule;
  }
}

// `responseHex` is the raw reply, its four length bytes included, so a case can claim a length
// that differs from what it sends.
struct ReplyCase {
  const char* rule;
  std::string responseHex;
  std::string logged;  // between the service line and the completion line
};

TEST_F(QuorvanecmdTest, ReplyIsLoggedOnlyAsFarAsItArrived) {
  // Claims 255 and sends 300 characters, 304 bytes in all. Only 252 are logged, which is what a
  // 256-byte buffer holds after the four length bytes.
  std::string full = "FF000000";
  for (int i = 0; i < 300; ++i) full += "72";  // 'r'
  const ReplyCase cases[] = {
      {"exactly 4 bytes logs nothing", "02000000", ""},
      {"claims 255, sends 3", "FF000000616263", "\n\nMBIM_CID_KORVO_USBPROFILE\nResponse = abc\n\n"},
      {"longer than the buffer", full,
       "\n\nMBIM_CID_KORVO_USBPROFILE\nResponse = " + std::string(252, 'r') + "\n\n"},
  };
  // A short or overlong reply changes the log but not the outcome: the exit code stays 0 and the
  // reboot still follows, hence the two completion lines. With just the length bytes, even the
  // "Response =" block is left out.
  for (const ReplyCase& test : cases) {
    std::filesystem::remove_all(root_.path() / "dev");
    WriteScenario(ModemScenario(R"({"response": ")" + test.responseHex + R"("})"));
    const RunResult enable = Run({"ENABLEACM"});
    EXPECT_EQ(enable.exitCode, 0) << test.rule;
    EXPECT_EQ(enable.commandLog, "Send enable ACM cmd. Default USB profile\nKorvo USB Profile Extensions\n" +
                                     test.logged + kDone + kDone)
        << test.rule;
  }
}

}  // namespace
}  // namespace quorvanecmd::testing
