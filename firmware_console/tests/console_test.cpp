// The console tool's own logic: reading the user's answers, the firmware table, the reports of
// an update and the verbs that need no firmware library.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CCommandProcessor.h"
#include "ConsoleInput.h"
#include "FirmwareTable.h"
#include "Mendrake/Parvell.h"
#include "testing/source_folder.h"
#include "testing/stand_in_root.h"

namespace Korvo::Ostrand::Varnholtapp {
namespace {

using namespace Interfaces::Varnholt;

// A number counts only if it fills its line: blanks and a carriage return around it are dropped,
// and a last line without a line end is accepted. A sign, trailing letters, a second number or a
// value too large for int (99999999999) gives no number at all, not a part of one.
TEST(ConsoleInput, NumbersEndCleanly) {
  struct Case {
    const char* input;
    std::optional<int> expected;
  } cases[] = {
      {"3\n", 3}, {"  7 \r\n", 7}, {"12", 12}, {"", std::nullopt}, {"\n", std::nullopt}, {"abc\n", std::nullopt},
      {"-1\n", std::nullopt}, {"4x\n", std::nullopt}, {"99999999999\n", std::nullopt}, {"2 3\n", std::nullopt},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    EXPECT_EQ(ReadUnsignedNumber(in), c.expected) << '"' << c.input << '"';
  }
  // Each call uses up one line and no more, so the answer to a second question is not swallowed by
  // the first.
  std::istringstream twoLines("1\n2\n");
  EXPECT_EQ(ReadUnsignedNumber(twoLines), 1);
  EXPECT_EQ(ReadUnsignedNumber(twoLines), 2);
  EXPECT_EQ(ReadUnsignedNumber(twoLines), std::nullopt);  // end of input, asked again
}

// Only the first character after leading blanks counts, and its case is kept. An empty line gives
// '\0' while the end of input gives nothing, so a caller can tell a bare Enter from a closed
// input.
TEST(ConsoleInput, AnswersEndCleanly) {
  struct Case {
    const char* input;
    std::optional<char> expected;
  } cases[] = {{"Y\n", 'Y'}, {"  y", 'y'}, {"no\n", 'n'}, {"\n", '\0'}, {"", std::nullopt}};
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    EXPECT_EQ(ReadAnswerCharacter(in), c.expected) << '"' << c.input << '"';
  }
}

// Fills just the three texts that the expected tables below show; the number in front of a row
// comes from its place in the list.
FIRMWARE_INFORMATION Entry(const std::string& name, const char16_t* version, const char16_t* tag) {
  FIRMWARE_INFORMATION entry;
  entry.m_OperatorName = CTString(name);
  entry.m_Version = version;
  entry.m_VersionTag = tag;
  return entry;
}

// The number takes 3 places, the version 10 and the tag 15. For O2x the name column is 50 wide,
// hence 47 blanks before it, and tagA gets 11 blanks before its 4 letters. A name of 60 letters
// pushes the rest of its row to the right and is not cut.
TEST(FirmwareTable, ColumnsAreRightAligned) {
  const std::string longName(60, 'L');
  const std::deque<FIRMWARE_INFORMATION> list = {Entry("O2x", u"1234.56789", u"tagA"),
                                                 Entry(longName, u"1234.56790", u"release_tag")};
  // The name column is 50 wide (60 + 5 capped); the long name overflows it.
  const std::string expected = "  1" + std::string(47, ' ') + "O2x" + "1234.56789" + std::string(11, ' ') + "tagA\n" +
                               "  2" + longName + "1234.56790" + std::string(4, ' ') + "release_tag\n" + "\n";
  EXPECT_EQ(FormatFirmwareTable(list), expected);
  // Short names: the column is the longest name plus 5.
  EXPECT_EQ(FormatFirmwareTable({Entry("O2", u"1", u"t")}), "  1     O2         1              t\n\n");
  // An empty list still gives the closing empty line, without a heading or a message.
  EXPECT_EQ(FormatFirmwareTable({}), "\n");
}

// Runs the processor inside the test process, with string streams for the console and a sleep that
// returns at once. The root is shared by the suite, while in and out are new for each test.
class ConsoleTest : public ::testing::Test {
 protected:
  // The configuration loads once per process; its store names the debug log under the root.
  static void SetUpTestSuite() {
    s_root = new korvo::testing::ScopedTempRoot();
    ASSERT_TRUE(Parvell::LoadConfig(CTString((korvo::testing::SourceFolder() / "core" / "data").string())));
  }
  static void TearDownTestSuite() {
    // The logger goes before the root is deleted, since its log lies in that folder.
    Parvell::DeleteDebugLogger();
    delete s_root;
    s_root = nullptr;
  }
  // Returns everything written to out so far, not only by this run, so a test that runs several
  // cases clears out in between. Nothing fills in, so a question would meet the end of input.
  std::string Run(std::vector<CTString> arguments, int* code) {
    CCommandProcessor processor(std::move(arguments), ConsoleIo{in, out, [](DWORD) {}});
    *code = processor.Run();
    return out.str();
  }

  static korvo::testing::ScopedTempRoot* s_root;
  std::istringstream in;
  std::ostringstream out;
};

korvo::testing::ScopedTempRoot* ConsoleTest::s_root = nullptr;

// Verbs are case-sensitive, so -F is unknown. A wrong number of arguments also leads to the usage,
// with code 1 for -f and 0 for the other cases here.
TEST_F(ConsoleTest, UsageForVerbsThatAreNotTaken) {
  struct Case {
    std::vector<CTString> arguments;
    int code;
  } cases[] = {
      {{}, 0}, {{u"-F", u"image.fls"}, 0}, {{u"-x"}, 0}, {{u"-a"}, 0}, {{u"-a", u"one.flz", u"two.flz"}, 0},
      {{u"-f"}, 1}, {{u"-f", u"one.fls", u"two.fls"}, 1},
  };
  for (Case& c : cases) {
    out.str("");
    // A value that no case expects, so a code that was never set cannot pass for a right one.
    int code = -2;
    const std::string text = Run(c.arguments, &code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(text.rfind("\nVarnholtcmd puts firmware on the modem", 0), 0u);  // each heading after an empty line
    EXPECT_NE(text.find("\n\nUsage: Varnholtcmd option [argument]\n"), std::string::npos);
    for (const char* verb : {"-i ", "-l ", "-a package.flz", "-d ", "-u ", "-f image.fls", "-m [database folder]",
                             "-s [database folder]", "Exit codes of -f: 0 updated"}) {
      EXPECT_NE(text.find(verb), std::string::npos) << verb;
    }
    EXPECT_EQ(text.find("[2"), std::string::npos);  // no id prefixes
  }
}

// Calls ReportUpdate directly, so each result can be checked without a modem or an update.
TEST_F(ConsoleTest, UpdateReports) {
  struct Case {
    UpdateFirmwareResult result;
    const char* says;
    bool stops;  // ends with "Varnholtcmd has stopped."
  } cases[] = {
      {UpdateSucceeded, "\n\nThe modem now has the O2 firmware 1234.56789.\n", false},
      {UpdateDeviceConnected, "\nThe modem has an active connection. Disconnect it, then try again.\n", true},
      {UpdateNotForThisModel, "\nThe O2 firmware 1234.56789 is for another modem model; the modem was not changed.\n",
       true},
      {UpdateFailed, "\nPutting the O2 firmware 1234.56789 on the modem failed.", true},
      {UpdateRefused, "\nPutting the O2 firmware 1234.56789 on the modem failed.", true},
      {UpdateNoDevice, "\nNo modem found.", true},  // never reported as done
  };
  for (const Case& c : cases) {
    out.str("");
    CCommandProcessor processor({}, ConsoleIo{in, out, [](DWORD) {}});
    processor.ReportUpdate(u"O2", u"1234.56789", c.result);
    const std::string text = out.str();
    // With position 0, rfind can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(text.rfind(c.says, 0), 0u) << c.result << ": " << text;
    // Both directions are checked: success must say that the modem now has the firmware, and no
    // other result may.
    EXPECT_EQ(text.find("now has") != std::string::npos, c.result == UpdateSucceeded) << c.result;
    const std::string stopped = "Varnholtcmd has stopped.\n";
    // The length is compared first because the subtraction is unsigned and would wrap round for a
    // text shorter than the ending.
    EXPECT_EQ(text.size() >= stopped.size() && text.compare(text.size() - stopped.size(), stopped.size(), stopped) == 0,
              c.stops)
        << c.result;
  }
}

}  // namespace
}  // namespace Korvo::Ostrand::Varnholtapp
