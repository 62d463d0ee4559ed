#include "platform/text/codec.h"

#include <cstdint>

namespace platform::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// The range allowed for the second byte of a sequence, which is where overlong forms,
// surrogates and values above U+10FFFF are caught.
struct LeadInfo {
  int length;  // 0: the byte cannot start a sequence
  unsigned char secondLow;
  unsigned char secondHigh;
};

LeadInfo ClassifyLead(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead < 0xC2) return {0, 0, 0};  // continuation byte, or C0/C1 which only start overlong forms
  if (lead < 0xE0) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};  // below A0 is overlong
  if (lead == 0xED) return {3, 0x80, 0x9F};  // A0 and above encode surrogates
  if (lead < 0xF0) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};  // below 90 is overlong
  if (lead < 0xF4) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // 90 and above exceed U+10FFFF
  return {0, 0, 0};
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char16_t>(codePoint));
  } else {
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// A bad sequence is replaced by one U+FFFD per maximal subpart (the longest prefix that could
// still have become a valid sequence), the practice Unicode recommends: a truncated sequence
// costs one replacement, a byte that can never appear where it stands costs one each.
std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  const std::size_t size = utf8.size();
  while (pos < size) {
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    const LeadInfo info = ClassifyLead(lead);
    if (info.length == 1) {
      out.push_back(lead);
      ++pos;
      continue;
    }
    if (info.length == 0) {
      out.push_back(kReplacement);
      ++pos;
      continue;
    }
    char32_t codePoint = lead & (0xFFu >> (info.length + 1));
    std::size_t taken = 1;
    bool complete = true;
    for (; taken < static_cast<std::size_t>(info.length); ++taken) {
      if (pos + taken >= size) {
        complete = false;
        break;
      }
      const auto next = static_cast<unsigned char>(utf8[pos + taken]);
      const bool fits = taken == 1 ? (next >= info.secondLow && next <= info.secondHigh) : IsContinuation(next);
      if (!fits) {
        complete = false;
        break;
      }
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    AppendUtf16(out, complete ? codePoint : kReplacement);
    pos += taken;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3 / 2);
  const std::size_t size = utf16.size();
  for (std::size_t pos = 0; pos < size; ++pos) {
    const char16_t unit = utf16[pos];
    if (IsHighSurrogate(unit) && pos + 1 < size && IsLowSurrogate(utf16[pos + 1])) {
      const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                 (static_cast<char32_t>(utf16[pos + 1]) - 0xDC00);
      AppendUtf8(out, codePoint);
      ++pos;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::size_t WideLength(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != u'\0') ++length;
  return length;
}

}  // namespace platform::text
