/*
 * Checks how a customised profile line is found in tool.ini, by writing small files into a
 * temporary folder and reading them back. The cases cover line endings, repeated keys, zero bytes,
 * the length limit and a missing file.
 */
#include "modem_cmd/src/custom_usb_profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/stand_in_root.h"

namespace quorvanecmd {
namespace {

// One tool.ini content with the status and line expected from it; the rule text names the case
// when an expectation fails.
struct ProfileCase {
  const char* rule;
  std::string toolIni;
  CustomUsbProfile::Status status;
  std::string line;
};

TEST(CustomUsbProfile, FirstLineWithTheCommandLosesItsKey) {
  const std::string body = "at@usbmwtestfw:usb_profile_set_nvm_configuration(A,\"MBIM;3ACM\")";
  // Contents with a zero byte are built with an explicit length, as a plain literal would end
  // there. The prefix "at@usbmwtestfw:" has 15 characters, so 1008 more reach the limit of 1023
  // and 1009 exceed it.
  const ProfileCase cases[] = {
      {"CRLF line", "[devToolsDialog]\r\natConfig=" + body + "\r\n", CustomUsbProfile::Status::kLoaded, body},
      {"last line without break", "atConfig=" + body, CustomUsbProfile::Status::kLoaded, body},
      {"first of two", "atConfig=" + body + "\natConfig=at@usbmwtestfw:second\n", CustomUsbProfile::Status::kLoaded,
       body},
      {"no such line", "[devToolsDialog]\r\natConfig=\r\n", CustomUsbProfile::Status::kNone, ""},
      {"ends at a zero byte", "atConfig=" + body + std::string("\0junk\xff", 6) + "\n",
       CustomUsbProfile::Status::kLoaded, body},
      {"marker only after a zero byte", std::string("x\0atConfig=at@usbmwtestfw:y\n", 28),
       CustomUsbProfile::Status::kNone, ""},
      {"1023 characters fit", "atConfig=at@usbmwtestfw:" + std::string(1008, 'x') + "\n",
       CustomUsbProfile::Status::kLoaded, "at@usbmwtestfw:" + std::string(1008, 'x')},
      {"1024 do not", "atConfig=at@usbmwtestfw:" + std::string(1009, 'x') + "\n", CustomUsbProfile::Status::kTooLong,
       "at@usbmwtestfw:" + std::string(1009, 'x')},
  };
  korvo::testing::ScopedTempRoot root;
  const auto file = root.path() / "tool.ini";
  for (const ProfileCase& test : cases) {
    // The temporary stream closes at the end of this statement, so the content is on file before
    // it is read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << test.toolIni;
    const CustomUsbProfile profile = ReadCustomUsbProfile(file);
    EXPECT_EQ(profile.status, test.status) << test.rule;
    EXPECT_EQ(profile.line, test.line) << test.rule;
  }
  EXPECT_EQ(ReadCustomUsbProfile(root.path() / "missing.ini").status, CustomUsbProfile::Status::kNone);
}

}  // namespace
}  // namespace quorvanecmd
