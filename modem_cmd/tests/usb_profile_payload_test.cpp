/*
 * Checks the pure text and byte functions behind the USB-profile command, with no modem or library
 * involved. The tests follow a command's way: the default AT texts, their encoding behind a
 * length, the decoding of the reply, and the cutting of a customised line to its disabling form.
 * Expected values are written out by hand, so an error in an encoder cannot hide in the
 * expectation.
 */
#include "modem_cmd/src/usb_profile_payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvanecmd {
namespace {

// "Korvo" and "Korvo Mobile Broadband Module" as the hex digits of their UTF-16LE bytes.
constexpr char kManufacturerHex[] = "4B006F00720076006F00";
constexpr char kProductHex[] =
    "4B006F00720076006F0020004D006F00620069006C0065002000420072006F006100640062006100"
    "6E00640020004D006F00640075006C006500";

// The enabling and disabling texts may differ only in the function list, so both are compared with
// the same `tail`.
TEST(UsbProfilePayload, DefaultTextsCarryTheFunctionListAndTheUsbIdentity) {
  const std::string tail = std::string(",\"NO_SS\",0x4B56,\"") + kManufacturerHex + "\",0x0736,\"" + kProductHex + "\")";
  EXPECT_EQ(DefaultEnableAcmText(),
            "at@usbmwtestfw:usb_profile_set_nvm_configuration(USBPOW_ID_DEFAULT,\"MBIM;3ACM\"" + tail);
  EXPECT_EQ(DefaultDisableAcmText(), "at@usbmwtestfw:usb_profile_set_nvm_configuration(USBPOW_ID_DEFAULT,\"MBIM\"" + tail);
  // Two characters beyond ASCII show the byte order: U+00E9 becomes E9 00 and U+20AC becomes AC
  // 20.
  EXPECT_EQ(Utf16LeHex(u"\u00E9\u20AC"), "E900AC20");
}

TEST(UsbProfilePayload, CommandIsTheLengthThenTheTextWithoutTerminator) {
  const std::optional<std::vector<BYTE>> payload = EncodeUsbProfileCommand("at+x");
  ASSERT_TRUE(payload);
  EXPECT_EQ(*payload, (std::vector<BYTE>{
                          0x04, 0x00, 0x00, 0x00,  // length of the AT text, u32 LE
                          'a', 't', '+', 'x',      // the text, no terminating zero
                      }));
  // The longest text accepted: 4 length bytes and 1024 of text make 1028. One character more
  // yields no payload at all, not a shortened one.
  const std::optional<std::vector<BYTE>> longest = EncodeUsbProfileCommand(std::string(1024, 'a'));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 1028u);
  EXPECT_EQ((*longest)[0], 0x00);
  EXPECT_EQ((*longest)[1], 0x04);  // 1024 = 0x0400
  EXPECT_FALSE(EncodeUsbProfileCommand(std::string(1025, 'a'))) << "a text beyond 1024 bytes must be refused";
}

struct ReplyCase {
  const char* rule;
  std::vector<BYTE> bytes;
  std::size_t received;
  std::optional<std::string> expected;
};

// `claimed` is written lowest byte first and need not match the text, which lets a case lie about
// its length: 300 becomes 2C 01 00 00.
std::vector<BYTE> Reply(std::uint32_t claimed, const std::string& text) {
  std::vector<BYTE> bytes(4 + text.size());
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(claimed >> (8 * i));
  std::copy(text.begin(), text.end(), bytes.begin() + 4);
  return bytes;
}

TEST(UsbProfilePayload, ReplyTextIsBoundedByTheBytesReceivedAnd255) {
  // The text ends at the smallest of the claimed length, the bytes received less 4, and the first
  // zero byte. With 256 bytes received at most 252 can be text, whether the claim is 300 or 4 GB.
  const ReplyCase cases[] = {
      {"nothing received", Reply(2, "OK"), 0, std::nullopt},
      {"exactly the 4 length bytes", Reply(2, ""), 4, std::nullopt},
      {"plain reply", Reply(2, "OK"), 6, "OK"},
      {"claims more than arrived", Reply(255, "OK"), 6, "OK"},
      {"claims less than arrived", Reply(1, "OK"), 6, "O"},
      {"claims 4 GB", Reply(0xFFFFFFFF, std::string(252, 'r')), 256, std::string(252, 'r')},
      {"a full buffer holds 255 at most", Reply(300, std::string(296, 'r')), 256, std::string(252, 'r')},
      {"ends at a zero byte", Reply(5, std::string("OK\0zz", 5)), 9, "OK"},
  };
  for (const ReplyCase& test : cases) {
    std::vector<BYTE> buffer = test.bytes;
    // The 0xEE filler stands for stale buffer content: a decoder that read past `received` would
    // return it and fail the comparison.
    buffer.resize(std::max<std::size_t>(buffer.size(), 256), 0xEE);
    EXPECT_EQ(DecodeUsbProfileReply(buffer.data(), test.received), test.expected) << test.rule;
  }
  // Here 296 text bytes arrived, more than the claimed 255, so the result reaches the upper limit.
  const std::vector<BYTE> longest = Reply(255, std::string(300, 'r'));
  EXPECT_EQ(DecodeUsbProfileReply(longest.data(), 300)->size(), kMaxReplyTextBytes);
}

struct DisableCase {
  const char* rule;
  std::string line;
  std::optional<std::string> expected;
};

TEST(UsbProfilePayload, DisablingFormOfACustomisedLine) {
  // Everything from the semicolon after MBIM to the closing quote goes, however the ACM part is
  // spelt. No value means the line was refused.
  const DisableCase cases[] = {
      {"default form", "at@usbmwtestfw:x(USBPOW_ID_DEFAULT,\"MBIM;3ACM\",\"NO_SS\",0x1)",
       "at@usbmwtestfw:x(USBPOW_ID_DEFAULT,\"MBIM\",\"NO_SS\",0x1)"},
      {"other ACM count", "at@usbmwtestfw:x(U,\"MBIM;ACM;ACM\",\"NO_SS\")", "at@usbmwtestfw:x(U,\"MBIM\",\"NO_SS\")"},
      {"no ACM: unchanged", "at@usbmwtestfw:x(U,\"MBIM\",\"NO_SS\")", "at@usbmwtestfw:x(U,\"MBIM\",\"NO_SS\")"},
      {"ACM without MBIM; refused", "at@usbmwtestfw:x(U,\"NCM;3ACM\")", std::nullopt},
      {"no closing quote: cut to the end", "at@usbmwtestfw:x(U,\"MBIM;3ACM", "at@usbmwtestfw:x(U,\"MBIM"},
  };
  for (const DisableCase& test : cases) {
    EXPECT_EQ(DisableAcmFormOf(test.line), test.expected) << test.rule;
  }
}

}  // namespace
}  // namespace quorvanecmd
