// The receiver's pure parts: checksum, names, options.
#include <gtest/gtest.h>

#include <sstream>

#include "coredump/src/crc16.h"
#include "coredump/src/file_names.h"
#include "coredump/src/frame.h"
#include "coredump/src/options.h"
#include "coredump/tests/receiver_fixture.h"
#include "coredump/tests/ymodem_sender.h"
#include "testing/stand_in_root.h"

namespace cadrelle {
namespace {

// Ties the code under test to two references: the published check value for the nine digits, and
// the bit-by-bit routine the test sender uses. The second comparison runs over 24576 bytes, the
// largest block data size, and an empty span must give the start value 0.
TEST(Crc16Test, MatchesTheXmodemCheckValueAndTheSender) {
  const std::string check = "123456789";
  EXPECT_EQ(CalcCrc16(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0x31C3);
  const auto data = testing::SomeBytes(24576, 11);
  EXPECT_EQ(CalcCrc16(data), testing::Crc16Xmodem(data));
  EXPECT_EQ(CalcCrc16({}), 0);
}

TEST(FileNamesTest, UnsafeCharactersAndDotPairsAreReplaced) {
  // Each replaced character becomes one underscore, so the length stays the same. In "a/../b:c"
  // the slash, both dots and the second slash give four underscores in a row. Dots go in pairs
  // from the left: "..." loses its first two and keeps the third, and the single dot in
  // "plain.bin" stays.
  const std::pair<const char*, const char*> cases[] = {
      {"a/../b:c", "a____b_c"},
      {"core dump;1,\"x\"'?.bin", "core_dump_1__x___.bin"},
      {"<>|*\\", "_____"},
      {"...", "__."},
      {"plain.bin", "plain.bin"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(SanitizeFileName(name), safe) << name;
}

TEST(FileNamesTest, HeaderNameStopsAtNulOrTheEndOfTheData) {
  std::vector<std::uint8_t> data(128, 0);
  // The count of 13 takes in the eight letters of the name, the NUL and "junk", so bytes after the
  // NUL are really there to be ignored.
  std::copy_n("dump.bin\0junk", 13, data.begin());
  EXPECT_EQ(HeaderFileName(data), "dump.bin");
  std::vector<std::uint8_t> full(128, 'x');  // no NUL at all
  EXPECT_EQ(HeaderFileName(full), std::string(128, 'x'));
  // Without a NUL the name would run to all 2048 bytes; the result is cut at kMaxPathText instead.
  std::vector<std::uint8_t> huge(2048, 'y');
  EXPECT_EQ(HeaderFileName(huge).size(), kMaxPathText);
  EXPECT_EQ(HeaderFileName(std::vector<std::uint8_t>(128, 0)), "");
}

// Whole blocks as bytes: the checks look only inside the span they are given.
TEST(FrameTest, BlockChecksAndHeaderReading) {
  using testing::Bytes;
  // Lays out a block by hand: type, number, complement of the number, data, then the CRC with its
  // high byte first. Three bytes stand before the data and two after it, which is the room
  // kOverhead has to give.
  auto block = [](std::uint8_t number, const Bytes& data, bool goodCrc) {
    Bytes bytes(data.size() + frame::kOverhead);
    bytes[0] = 0x01;
    bytes[1] = number;
    bytes[2] = static_cast<std::uint8_t>(255 - number);
    std::copy(data.begin(), data.end(), bytes.begin() + 3);
    // A bad CRC differs from the right one in its lowest bit only, so a check that compared just
    // the high byte would be caught.
    const std::uint16_t crc = testing::Crc16Xmodem(data) ^ (goodCrc ? 0 : 1);
    bytes[data.size() + 3] = static_cast<std::uint8_t>(crc >> 8);
    bytes[data.size() + 4] = static_cast<std::uint8_t>(crc & 0xFF);
    return bytes;
  };
  Bytes header(128, 0);
  std::copy_n("dump.bin", 8, header.begin());
  header[127] = 0x05;
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint8_t number;
    bool numberOk;
    bool crcOk;
  };
  // The two checks are independent. Block 3 checked against 4 fails on its number while its CRC,
  // taken over the data alone, still holds. Number 255 has the complement 0. The four-byte case
  // carries a matching 0 and 255, yet both checks must refuse it for its length.
  const Case cases[] = {
      {"good header", block(0, header, true), 0, true, true},
      {"bad CRC", block(0, header, false), 0, true, false},
      {"wrong number", block(3, Bytes(128, 7), true), 4, false, true},
      {"number wraps", block(255, Bytes(128, 7), true), 255, true, true},
      {"shorter than a block's overhead", Bytes{0x01, 0, 255, 0}, 0, false, false},
      {"empty", Bytes{}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frame::NumberIs(c.bytes, c.number), c.numberOk);
    EXPECT_EQ(frame::CheckCrc(c.bytes).ok, c.crcOk);
  }
  const frame::Header read = frame::ReadHeader(frame::Data(cases[0].bytes));
  EXPECT_EQ(read.fileName, "dump.bin");
  ASSERT_TRUE(read.capability.has_value());
  EXPECT_EQ(*read.capability, 0x05);
  // The capability byte at 127 counts only when the byte before it is 0, so a name that fills the
  // header is not taken for an offer.
  header[126] = 1;  // byte 126 not 0: no capability byte
  EXPECT_FALSE(frame::ReadHeader(header).capability.has_value());
  EXPECT_FALSE(frame::ReadHeader(Bytes(10, 0)).capability.has_value()) << "too short for byte 127";
  EXPECT_EQ(frame::DataSize(0x05), 24576);
  EXPECT_EQ(frame::DataSize(0x04), 0);
}

struct BaudCase {
  std::vector<std::string> arguments;
  // The expected status, with the rate that must stand afterwards even when parsing fails.
  ParseStatus status;
  DWORD rate;
};

TEST(OptionsTest, BaudRatesAreComparedOnTheirLeadingCharacters) {
  // "1152000" begins with "115200" and is taken as that rate. A refused value leaves the default
  // of 115200, and a second -b= is reported as unmatched while the first one's 57600 stays.
  const BaudCase cases[] = {
      {{"C"}, ParseStatus::kOk, 115200},
      {{"C", "-b=921600"}, ParseStatus::kOk, 921600},
      {{"C", "-b=1152000"}, ParseStatus::kOk, 115200},
      {{"C", "-b=38400"}, ParseStatus::kOk, 38400},
      {{"C", "-b=9600"}, ParseStatus::kInvalidValue, 115200},
      {{"C", "-b=57600", "-b=38400"}, ParseStatus::kUnmatchedArguments, 57600},
  };
  for (const BaudCase& c : cases) {
    std::ostringstream console;
    Logger log(console);
    Options options;
    EXPECT_EQ(ParseOptions(c.arguments, options, log).status, c.status) << c.arguments.back();
    EXPECT_EQ(options.baudRate, c.rate) << c.arguments.back();
  }
}

TEST(OptionsTest, ValuesAreTakenFromTheTable) {
  std::ostringstream console;
  Logger log(console);
  Options options;
  const std::vector<std::string> arguments{"C", "-port=/dev/ttyX", "-cancel_after_frame=12345", "-v", "-details",
                                           "-ping=TRUE", "-allowCrcSkip", "-debugto=1", "-debug_file_log_enable=1"};
  ASSERT_EQ(ParseOptions(arguments, options, log).status, ParseStatus::kOk);
  EXPECT_EQ(options.port, "/dev/ttyX");
  // Only the first three digits of 12345 are used.
  EXPECT_EQ(options.cancelAfterFrame, 123);
  EXPECT_EQ(options.verbosity, 2);
  EXPECT_TRUE(options.waitForPing);
  EXPECT_TRUE(options.allowCrcSkip);
  EXPECT_TRUE(options.logEnabled);
}

struct FailureCase {
  std::vector<std::string> extra;
  int exitCode;
  const char* error;
};

TEST(CadrelleTest, CommandLineFailuresExitNonZeroWithOneLine) {
  korvo::testing::ScopedTempRoot root;  // COM99 does not exist here
  // The first case also names a missing port, yet the baud rate is what gets reported: options are
  // judged before the port is opened. Only the last case gets as far as opening it, and so has a
  // different exit code.
  const FailureCase cases[] = {
      {{"-b=9600", "-port=COM99"}, kExitUsage, "Cadrelle: invalid option: -b=9600\n"},
      {{"-ping=MAYBE"}, kExitUsage, "Cadrelle: invalid option: -ping=MAYBE\n"},
      {{"-debugto=2"}, kExitUsage, "Cadrelle: invalid option: -debugto=2\n"},
      {{"-bogus", "-port=COM99"}, kExitUsage, "Cadrelle: unknown or repeated option (see -help)\n"},
      {{"-v"}, kExitUsage, "Cadrelle: no port selected (-port=)\n"},
      {{"-port=\\\\.\\COM99"}, kExitInitFailed,
       "Cadrelle: cannot open port \\\\.\\COM99: The system cannot find the file specified.\n"},
  };
  for (const FailureCase& c : cases) {
    std::vector<std::string> arguments{"Cadrelle"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    std::ostringstream out;
    std::ostringstream err;
    Environment environment{out, err, root.path(), {}};
    EXPECT_EQ(RunCadrelle(arguments, environment), c.exitCode) << c.extra[0];
    EXPECT_EQ(err.str(), c.error) << c.extra[0];
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the argument list, even in a failed run.
    EXPECT_EQ(out.str().rfind("---------------args--------------- \nd: argv: Cadrelle\n", 0), 0u);
  }
}

}  // namespace
}  // namespace cadrelle
