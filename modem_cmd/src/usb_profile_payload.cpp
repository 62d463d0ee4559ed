/*
 * Builds and parses the bytes of the USB-profile command without touching a device.
 * ChooseUsbProfileText picks the AT text, either a default assembled by ProfileText or the
 * customised line, cut down when disabling. EncodeUsbProfileCommand puts the length in front of
 * it, and DecodeUsbProfileReply reads the same layout back from the modem's answer.
 */
#include "modem_cmd/src/usb_profile_payload.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quorvanecmd {
namespace {

constexpr std::u16string_view kDefaultManufacturer = u"Korvo";
constexpr std::u16string_view kDefaultProduct = u"Korvo Mobile Broadband Module";

std::string ProfileText(std::string_view functions) {
  return "at@usbmwtestfw:usb_profile_set_nvm_configuration(USBPOW_ID_DEFAULT,\"" + std::string(functions) +
         "\",\"NO_SS\"," + UsbId(kDefaultVendorId) + ",\"" + Utf16LeHex(kDefaultManufacturer) + "\"," +
         UsbId(kDefaultProductId) + ",\"" + Utf16LeHex(kDefaultProduct) + "\")";
}

}  // namespace

std::string UsbId(unsigned id) {
  char text[8];
  // The mask keeps the id to four digits, so the six characters and the terminator fit the buffer.
  std::snprintf(text, sizeof text, "0x%04X", id & 0xFFFFu);
  return text;
}

std::optional<std::vector<BYTE>> EncodeUsbProfileCommand(std::string_view atText) {
  if (atText.size() > kMaxAtTextBytes) {
    return std::nullopt;
  }
  const auto length = static_cast<std::uint32_t>(atText.size());
  std::vector<BYTE> payload(4 + atText.size());
  for (int i = 0; i < 4; ++i) {
    // A text of 300 bytes (0x12C) starts with 2C 01 00 00.
    payload[i] = static_cast<BYTE>(length >> (8 * i));  // little-endian
  }
  std::copy(atText.begin(), atText.end(), payload.begin() + 4);
  return payload;
}

std::optional<std::string> DecodeUsbProfileReply(const BYTE* reply, std::size_t received) {
  if (reply == nullptr || received <= 4) {
    return std::nullopt;
  }
  const std::uint32_t claimed = static_cast<std::uint32_t>(reply[0]) | static_cast<std::uint32_t>(reply[1]) << 8 |
                                static_cast<std::uint32_t>(reply[2]) << 16 | static_cast<std::uint32_t>(reply[3]) << 24;
  // The smallest of three limits wins: with 20 bytes received and 1000 claimed, the text is cut to
  // 16.
  std::size_t length = received - 4;
  if (claimed < length) length = claimed;
  if (kMaxReplyTextBytes < length) length = kMaxReplyTextBytes;
  std::string text(reinterpret_cast<const char*>(reply + 4), length);
  // Without a zero byte find returns npos, which erase would reject with an exception; min turns
  // it into the size, where erase removes nothing.
  text.erase(std::min(text.find('\0'), text.size()));
  return text;
}

std::string Utf16LeHex(std::u16string_view text) {
  std::string hex;
  char pair[3];
  for (const char16_t unit : text) {
    // Low byte first: 'K' (0x004B) becomes "4B00".
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(unit & 0xFF));
    hex += pair;
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(unit >> 8));
    hex += pair;
  }
  return hex;
}

std::string DefaultEnableAcmText() { return ProfileText("MBIM;3ACM"); }
std::string DefaultDisableAcmText() { return ProfileText("MBIM"); }

std::optional<std::string> DisableAcmFormOf(std::string_view customLine) {
  std::string line(customLine);
  if (line.find("ACM") == std::string::npos) {
    return line;
  }
  const std::size_t start = line.find("MBIM;");
  if (start == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t firstM = line.find('M');
  const std::size_t quote = line.find('"', firstM);
  // For (A,"MBIM;3ACM") the first capital M opens the list and the quote follows nine characters
  // later, so "MBIM;3ACM" is replaced and (A,"MBIM") remains. Without a closing quote the count
  // runs to the end of the line.
  const std::size_t count = (quote == std::string::npos ? line.size() : quote) - firstM;
  line.replace(start, count, "MBIM");
  return line;
}

std::optional<std::string> ChooseUsbProfileText(bool withAcm, const std::optional<std::string>& customLine,
                                                const UsbProfileDefaults& defaults, std::string* refusal) {
  if (withAcm) {
    return customLine ? *customLine : defaults.enable;
  }
  if (!customLine) {
    return defaults.disable;
  }
  // Only this path can write the refusal, so the pointer must be valid when a customised line is
  // to be cut down.
  std::optional<std::string> disabling = DisableAcmFormOf(*customLine);
  if (!disabling) {
    *refusal = "the customized USB profile holds \"ACM\" but no \"MBIM;\" function list to cut down";
  }
  return disabling;
}

}  // namespace quorvanecmd
