// The USB-profile device service's command and reply bytes, and the AT texts they carry. Pure:
// no device, no file, no console.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace quorvanecmd {

// The payload's AT text may hold this many bytes; a customised line may hold one fewer, as the
// line is kept with its terminator in a buffer of this size.
inline constexpr std::size_t kMaxAtTextBytes = 1024;
inline constexpr std::size_t kMaxCustomProfileChars = kMaxAtTextBytes - 1;
// The reply buffer handed to the device, and the longest reply text it can hold.
inline constexpr ULONG kReplyBufferBytes = 256;
inline constexpr std::size_t kMaxReplyTextBytes = kReplyBufferBytes - 1;

// Length (u32 little-endian) then the AT text without a terminator; nullopt when the text is
// longer than kMaxAtTextBytes.
std::optional<std::vector<BYTE>> EncodeUsbProfileCommand(std::string_view atText);

// The reply text of `received` bytes: nullopt unless more than the 4 length bytes arrived. The
// text is bounded by the bytes that arrived after the length field and by kMaxReplyTextBytes,
// whatever length the device claims, and ends at a zero byte.
std::optional<std::string> DecodeUsbProfileReply(const BYTE* reply, std::size_t received);

// The hexadecimal digits (upper case) of the text's UTF-16LE bytes: "Ko" -> "4B006F00".
std::string Utf16LeHex(std::u16string_view text);

// The maker's USB identity that the default texts program into the modem.
inline constexpr unsigned kDefaultVendorId = 0x4B56;
inline constexpr unsigned kDefaultProductId = 0x0736;
// A USB id as the AT texts write it: "0x" and four upper-case hexadecimal digits.
std::string UsbId(unsigned id);

// The default AT texts of the command-line tool: every ACM port on ("MBIM;3ACM") or only MBIM.
std::string DefaultEnableAcmText();
std::string DefaultDisableAcmText();

// The two texts a build of the tool sends when no customised line is in use.
struct UsbProfileDefaults {
  std::string enable;
  std::string disable;
};

// The AT text for enabling (`withAcm`) or disabling the ACM ports: the customised line when there
// is one (cut down by DisableAcmFormOf for disabling), else the default. nullopt, with the reason
// in `refusal`, when the customised line cannot be cut down.
std::optional<std::string> ChooseUsbProfileText(bool withAcm, const std::optional<std::string>& customLine,
                                                const UsbProfileDefaults& defaults, std::string* refusal);

// A customised line turned into its ACM-disabling form: the characters from the first capital
// "M" up to the next double quote are replaced, from the first "MBIM;" on, by "MBIM". A line
// without "ACM" is its own disabling form. nullopt when the line holds "ACM" but no "MBIM;",
// as there is then no function list to cut down.
std::optional<std::string> DisableAcmFormOf(std::string_view customLine);

}  // namespace quorvanecmd
