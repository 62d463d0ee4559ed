// The command line: letters, values, clusters and the two option errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "at_tool/src/options.h"
#include "fake_kalvex.h"

namespace dobrisk {
namespace {

// Each case pairs a command line with the parsed result: two flag bytes, port, flex version and
// error count. The table runs through one parameterised test, and the separate tests below cover
// an empty command line, the free command and the version option, whose effects also show on the
// console or in the fake library.
struct OptionCase {
  std::vector<const char*> args;
  std::uint8_t flags;
  std::uint8_t flags2;
  int comPort;
  std::string flex;
  int errors;
  std::string logHolds;  // a text the log must hold ("" checks nothing more)
};

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, ParsesLikeGetopt) {
  const OptionCase& c = GetParam();
  testing::FakeRun run;
  // Parsing starts after the program name, so every case gets one in front.
  std::vector<const char*> argv = {"Dobrisk"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  HOBRIN_options options;
  EXPECT_EQ(HOBRIN_parse_options(run.context(), static_cast<int>(argv.size()), argv.data(), options), c.errors);
  EXPECT_EQ(options.flags, c.flags);
  EXPECT_EQ(options.flags2, c.flags2);
  EXPECT_EQ(options.comPort, c.comPort);
  EXPECT_EQ(std::string(options.flexVersion), c.flex);
  // An empty text is found at position 0 of any log, which is why cases without a log check pass
  // here.
  EXPECT_NE(run.Log().find(c.logHolds), std::string::npos) << run.Log();
}

// The cases keep bare pointers into these strings through c_str(), so the strings must outlive the
// whole table run.
const std::string k28(28, 'f');
const std::string k29(29, 'f');

// A value may be attached ("-c7") or be the next word, and letters may share a dash: "-gx" sets G
// in the first flag byte and X in the second. A port without its value leaves the C flag unset,
// whereas "-c -t" sets it with port 0 and never sees T. An overlong flex version counts as an
// error but still leaves its flag and first 28 characters.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionTable,
    ::testing::Values(
        OptionCase{{"-c", "5", "-t"}, kOptC | kOptT, 0, 5, "", 0, "COMPORT = 5\n"},
        OptionCase{{"-c7", "-gx"}, kOptC | kOptG, kOptX, 7, "", 0, "COMPORT = 7"},
        OptionCase{{"-tluh"}, kOptT | kOptL | kOptU | kOptH, 0, 0, "", 0, ""},
        OptionCase{{"-w", "-y", "-z"}, 0, kOptW | kOptY | kOptZ, 0, "", 0, ""},
        OptionCase{{"-s", k28.c_str()}, kOptS, 0, 0, k28, 0, ""},
        OptionCase{{"-s", k29.c_str()}, kOptS, 0, 0, k28, 1, "Flex version longer than 28 characters"},
        OptionCase{{"-c"}, 0, 0, 0, "", 1, "Argument missing from option: -c'"},
        OptionCase{{"-q"}, 0, 0, 0, "", 1, "Unknown option character: -q' ### ERROR ###"},
        OptionCase{{"-T", "-:"}, 0, 0, 0, "", 2, "Unknown option character: -T'"},
        OptionCase{{"-c", "-t"}, kOptC, 0, 0, "", 0, "COMPORT = 0"},  // the next word is the value
        OptionCase{{"-t", "stray", "-x"}, kOptT, 0, 0, "", 0, ""},    // options end at a plain word
        OptionCase{{"-c", "12abc"}, kOptC, 0, 12, "", 0, "COMPORT = 12"}));

TEST(Options, NoArgumentsIsMarked) {
  testing::FakeRun run;
  const char* argv[] = {"Dobrisk"};
  HOBRIN_options options;
  EXPECT_EQ(HOBRIN_parse_options(run.context(), 1, argv, options), 0);
  EXPECT_EQ(options.noArguments, 1);
}

TEST(Options, FreeCommandIsEchoedAndBounded) {
  testing::FakeRun run;
  const std::string longest(kFreeCommandMax, 'a');
  const std::string tooLong(kFreeCommandMax + 1, 'a');
  const char* argv[] = {"Dobrisk", "-a", "at+cgmr", "-a", longest.c_str(), "-a", tooLong.c_str()};
  HOBRIN_options options;
  // Only the third command is one character too long. It adds one error and must not replace the
  // longest permitted command accepted just before it.
  EXPECT_EQ(HOBRIN_parse_options(run.context(), 7, argv, options), 1);
  EXPECT_EQ(options.freeCommand, longest);
  EXPECT_EQ(run.out.str().substr(0, 8), "at+cgmr\n");
  EXPECT_NE(run.Log().find("AT command longer than 1499 characters"), std::string::npos);
}

TEST(Options, VersionPrintsBothAndLeavesTheLibraryLoaded) {
  testing::FakeRun run;
  run.kalvex.closeResult = 0;  // no session is open, so the close fails
  const char* argv[] = {"Dobrisk", "-v"};
  HOBRIN_options options;
  // A failed close is logged but not counted as an option error. The fake starts unloaded, so the
  // final check also proves that parsing this option loaded the library.
  EXPECT_EQ(HOBRIN_parse_options(run.context(), 2, argv, options), 0);
  EXPECT_EQ(run.out.str(), "1.0.0.0\nKALVEX.dll: 4.24\n");
  EXPECT_NE(run.Log().find("  - Error closing port!"), std::string::npos);
  EXPECT_TRUE(run.kalvex.loaded);
}

}  // namespace
}  // namespace dobrisk
