// The exchanges and sequences over a scripted library: commands in order, retries, pauses and
// the replies that make a sequence fail.
#include <gtest/gtest.h>

#include "at_tool/src/exchanges.h"
#include "at_tool/src/sequences.h"
#include "fake_kalvex.h"

namespace dobrisk {
namespace {

using testing::FakeRun;

// Drives the exchanges and sequences with queued replies and checks what was sent, how long was
// waited and what was returned. The replies must be queued in the order the commands will ask for
// them, because an empty queue acts as a silent line and sets off the retries. Tests for the
// handle parser come first, then core-dump settings, single exchanges, the flex version, the free
// command and the prompt.
const std::string kOk = "\r\nOK\r\n";
const std::string kOpenReply = "\r\nCDD_SETTINGS_HDL: 0x2A4C)\r\n\r\nOK\r\n";

struct HandleCase {
  std::string reply;
  std::string handle;
  bool cutShort;
};

TEST(SettingsHandle, IsTakenFromTheNineteenthCharacterUpToTheParenthesis) {
  // "CDD_SETTINGS_HDL: " is 18 characters long, so the 28-character field leaves at most 10 for
  // the handle. Leading blanks and line ends do not count towards either number. Ten digits
  // followed directly by ")" are therefore complete, while an eleventh marks the handle as cut.
  const HandleCase cases[] = {
      {kOpenReply, "0x2A4C", false},
      {" \r\n CDD_SETTINGS_HDL: 7", "7", false},                          // ends without ")"
      {"\r\nCDD_SETTINGS_HDL: 0123456789ABCDEF)", "0123456789", true},   // 28 reached
      {"\r\nCDD_SETTINGS_HDL: 0123456789)", "0123456789", false},        // exactly 28, then ")"
      {"\r\nCDD_SETTINGS_HDL: )", "", false},                            // 18 characters: no handle
      {"\r\nOK\r\n", "", false},                                         // too short to hold one
      {"", "", false},
  };
  for (const HandleCase& c : cases) {
    const HandleField field = ParseSettingsHandle(c.reply);
    EXPECT_EQ(field.handle, c.handle) << c.reply;
    EXPECT_EQ(field.cutShort, c.cutShort) << c.reply;
  }
}

// The handle 0x2A4C is the one in kOpenReply, so these lists also prove that the parsed handle is
// carried into every later command.
std::vector<std::string> CoreDumpCommands(const std::string& open, const std::string& device, const std::string& ymodem) {
  return {"at@cdd:Paramreset()",
          open,
          "at@cdd:paramwrite(0x2A4C, AUTOSETTING_ENABLED, 0)",
          "at@cdd:paramwrite(0x2A4C, COREDUMP_DEVICE, " + device + ")",
          "at@cdd:paramwrite(0x2A4C, USB_CONFIG, 1)",
          "at@cdd:paramwrite(0x2A4C, YMODEM_PROTOCOL_ENABLED, " + ymodem + ")",
          "at@cdd:paramclose(0x2A4C)"};
}

struct CoreDumpCase {
  int ymodem;
  bool deviceTen;
  std::vector<std::string> commands;
};

TEST(CoreDumpSettings, SendsTheSevenCommandsOfEachVariant) {
  // The ymodem argument decides both the spelling of the open command and the last value written;
  // the device flag alone chooses between 10 and 4.
  const CoreDumpCase cases[] = {
      {0, true, CoreDumpCommands("at@cdd:Paramopen(CDD_SETTINGS_ACCESS_NVM)", "10", "0")},  // -l
      {0, false, CoreDumpCommands("at@cdd:Paramopen(CDD_SETTINGS_ACCESS_NVM)", "4", "0")},  // -l with -u
      {1, true, CoreDumpCommands("at@cdd:paramopen(CDD_SETTINGS_ACCESS_NVM)", "10", "1")},  // -g
      {1, false, CoreDumpCommands("at@cdd:paramopen(CDD_SETTINGS_ACCESS_NVM)", "4", "1")},  // -w
  };
  for (const CoreDumpCase& c : cases) {
    FakeRun run;
    run.context().coreDumpDeviceTen = c.deviceTen;
    run.kalvex.Answer(kOk);
    run.kalvex.Answer(kOpenReply);
    // The reset and the open have used two replies; the four writes and the close need these five.
    for (int i = 0; i < 5; ++i) run.kalvex.Answer(kOk);
    EXPECT_EQ(HOBRIN_set_coredump_settings(run.context(), c.ymodem), 1);
    EXPECT_EQ(run.kalvex.sent, c.commands);
    EXPECT_TRUE(run.pauses.empty());
  }
}

TEST(CoreDumpSettings, AnOpenReplyWithoutAHandleFailsBeforeAnyWrite) {
  FakeRun run;
  run.kalvex.Answer(kOk);
  run.kalvex.Answer(kOk);  // OK, but no handle in it
  EXPECT_EQ(HOBRIN_set_coredump_settings(run.context(), 0), 0);
  // The reset and the open were sent once each: an OK without a handle ends the sequence instead
  // of repeating the open.
  EXPECT_EQ(run.kalvex.sent.size(), 2u);
  EXPECT_NE(run.Log().find("ERROR: AT@ data parse error! ### ERROR ###"), std::string::npos);
}

TEST(CoreDumpSettings, AnOverlongHandleIsLoggedAndUsedCut) {
  FakeRun run;
  run.kalvex.Answer(kOk);
  run.kalvex.Answer("\r\nCDD_SETTINGS_HDL: 0123456789ABCDEF)\r\nOK\r\n");
  for (int i = 0; i < 5; ++i) run.kalvex.Answer(kOk);
  // Unlike a missing handle, a cut one logs the parse error but lets the sequence finish with
  // success, using the first 10 characters.
  EXPECT_EQ(HOBRIN_set_coredump_settings(run.context(), 1), 1);
  EXPECT_EQ(run.kalvex.sent.back(), "at@cdd:paramclose(0123456789)");
  EXPECT_NE(run.Log().find("ERROR: AT@ data parse error!"), std::string::npos);
}

TEST(ExpectOk, ASilentLineTakesThreeAttemptsWithBothPauses) {
  FakeRun run;
  // The 2 counts retries after the first attempt, giving three sends. Each attempt receives twice,
  // with 100 ms before the second receive and 500 ms after the failure, even after the last
  // attempt.
  EXPECT_EQ(HOBRIN_send_expect_ok(run.context(), "at", 2), 0);
  EXPECT_EQ(run.kalvex.sent, std::vector<std::string>(3, "at"));
  EXPECT_EQ(run.kalvex.receives, 6);
  EXPECT_EQ(run.pauses, (std::vector<long>{100, 500, 100, 500, 100, 500}));
  EXPECT_NE(run.Log().find("  - KALVEX_recv returned (-1) error. ### ERROR ###"), std::string::npos);
}

TEST(ExpectOk, ErrorThenOkSucceedsOnTheSecondAttempt) {
  FakeRun run;
  run.kalvex.Answer("\r\nERROR\r\n");
  run.kalvex.Answer(kOk);
  EXPECT_EQ(HOBRIN_send_expect_ok(run.context(), "at", 2), 1);
  EXPECT_EQ(run.kalvex.sent.size(), 2u);
  // The ERROR was received at once, so there is no 100 ms wait for a second receive, only the 500
  // ms before the command is sent again.
  EXPECT_EQ(run.pauses, (std::vector<long>{500}));
}

TEST(FlexVersion, WritesThenStores) {
  FakeRun run;
  run.kalvex.Answer(kOk);
  run.kalvex.Answer(kOk);
  EXPECT_EQ(HOBRIN_set_flex_version(run.context(), "FLEX_1"), 1);
  EXPECT_EQ(run.kalvex.sent, (std::vector<std::string>{"at@nvm:cal_prodparm.cust_parms.flex_ver=\"FLEX_1\";",
                                                       "at@nvm:store_nvm_sync(cal_prodparm)"}));
}

// Any final result ends a free command at the first attempt, error or not, and the reply is
// printed with its line ends untouched.
TEST(FreeCommand, AnErrorResultCountsAsAnAnswerAndReachesTheConsole) {
  for (const char* reply : {"\r\nERROR\r\n", "\r\n+CME ERROR: 10\r\n", "\r\n+CMS ERROR: 304\r\n"}) {
    SCOPED_TRACE(reply);
    FakeRun run;
    run.kalvex.Answer(reply);
    EXPECT_EQ(HOBRIN_free_command(run.context(), "at+bogus"), 1);
    EXPECT_EQ(run.out.str(), reply);
    EXPECT_EQ(run.kalvex.sent.size(), 1u);
    EXPECT_TRUE(run.pauses.empty());
  }
}

TEST(FreeCommand, AnErrorNumberInsideAnAnswerIsNoResult) {
  FakeRun run;
  // The error text stands in the middle of a line, so it does not end the exchange. The queue is
  // then empty, and the command is sent three times before it fails.
  run.kalvex.Answer("\r\n+CEER: +CME ERROR: 3\r\n");
  EXPECT_EQ(HOBRIN_free_command(run.context(), "at+ceer"), 0);
  EXPECT_EQ(run.kalvex.sent.size(), 3u);
}

TEST(Prompt, RunsWordsUntilTheEndOfInput) {
  FakeRun run;
  run.in.str("at   ati\n");
  run.kalvex.Answer(kOk);
  run.kalvex.Answer("\r\nMODEM\r\n\r\nOK\r\n");
  EXPECT_EQ(HOBRIN_interactive_prompt(run.context()), 1);
  EXPECT_EQ(run.kalvex.sent, (std::vector<std::string>{"at", "ati"}));
  // The prompt is printed before each read, so a third one appears before the end of input is
  // noticed; that end counts as success.
  EXPECT_EQ(run.out.str(), "\r\nPlease input AT command:\r\n\r\nOK\r\n"
                           "\r\nPlease input AT command:\r\n\r\nMODEM\r\n\r\nOK\r\n"
                           "\r\nPlease input AT command:\r\n");
}

TEST(Prompt, AnOverlongWordIsRefusedUnsent) {
  FakeRun run;
  // This word has 1500 characters, one more than the buffer can hold beside its terminator. The
  // refusal ends the prompt, so the valid "at" after it is not sent either.
  run.in.str(std::string(kPromptWordBuffer, 'a') + " at\n");
  EXPECT_EQ(HOBRIN_interactive_prompt(run.context()), 0);
  EXPECT_TRUE(run.kalvex.sent.empty());
  EXPECT_NE(run.Log().find("Input longer than 1499 characters refused."), std::string::npos);
}

TEST(Prompt, AFailedExchangeEndsIt) {
  FakeRun run;
  run.in.str("at at\n");
  EXPECT_EQ(HOBRIN_interactive_prompt(run.context()), 0);
  // All three sends are attempts at the first word; the second would have added more.
  EXPECT_EQ(run.kalvex.sent, std::vector<std::string>(3, "at"));
}

}  // namespace
}  // namespace dobrisk
