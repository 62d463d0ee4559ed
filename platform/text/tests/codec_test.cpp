/*
 * Checks the UTF-8 and UTF-16 conversions in both directions, first against tables of exact
 * results and then by properties that must hold for any input. The tables fix how many U+FFFD
 * replacements a malformed sequence gives. The round-trip test covers the whole range of valid
 * code points, and the random test feeds arbitrary bytes through both conversions and judges the
 * result with a validator that shares no code with the codec. Failures print hex dumps, because
 * broken text is hard to tell apart on a terminal.
 */
#include "platform/text/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace platform::text {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies by range, so an embedded zero byte stays in the string instead of ending it.
std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Hex dumps, so a mismatch shows the units that differ.
std::string Hex(std::string_view bytes) {
  std::string out;
  // Two digits, a space and the terminator fill the four bytes exactly.
  char unit[4];
  for (char byte : bytes) {
    // The inner cast drops the sign first. Where char is signed, 0xC3 would otherwise widen to
    // 0xFFFFFFC3 and print eight digits.
    std::snprintf(unit, sizeof unit, "%02X ", static_cast<unsigned>(static_cast<std::uint8_t>(byte)));
    out += unit;
  }
  return out;
}

std::string Hex(std::u16string_view units) {
  std::string out;
  // Four digits, a space and the terminator.
  char unit[6];
  for (char16_t u : units) {
    std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(u));
    out += unit;
  }
  return out;
}

struct Utf8Case {
  const char* what;
  Bytes utf8;
  std::u16string utf16;
};

// A sequence that starts well and then breaks off gives one replacement for the part that was
// valid so far: E2 82 41 becomes U+FFFD and 'A'. A byte that cannot follow its lead ends the
// sequence at once, so in E0 80 AF the E0 stands alone, and 80 and AF then count as stray
// continuation bytes, three replacements in all.
const Utf8Case kUtf8Cases[] = {
    {"empty", {}, u""},
    {"ASCII", {0x41, 0x7F}, u"A\x7F"},
    {"embedded NUL is kept", {0x41, 0x00, 0x42}, std::u16string(u"A\0B", 3)},
    {"two bytes, U+00E9", {0xC3, 0xA9}, u"\u00E9"},
    {"smallest two-byte, U+0080", {0xC2, 0x80}, u"\u0080"},
    {"three bytes, U+20AC", {0xE2, 0x82, 0xAC}, u"\u20AC"},
    {"smallest three-byte, U+0800", {0xE0, 0xA0, 0x80}, u"\u0800"},
    {"last before surrogates, U+D7FF", {0xED, 0x9F, 0xBF}, u"\uD7FF"},
    {"noncharacter U+FFFF is still a character", {0xEF, 0xBF, 0xBF}, u"\uFFFF"},
    {"four bytes, U+1F600 -> pair", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
    {"largest, U+10FFFF -> pair", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
    {"lone continuation byte", {0x80}, u"\uFFFD"},
    {"continuation bytes, one replacement each", {0x41, 0xBF, 0x80, 0x42}, u"A\uFFFD\uFFFDB"},
    {"C0 and C1 never start a sequence", {0xC0, 0xC1}, u"\uFFFD\uFFFD"},
    {"F5..FF never start a sequence", {0xF5, 0xF8, 0xFE, 0xFF}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"overlong '/' in two bytes", {0xC0, 0xAF}, u"\uFFFD\uFFFD"},
    {"overlong '/' in three bytes", {0xE0, 0x80, 0xAF}, u"\uFFFD\uFFFD\uFFFD"},
    {"overlong U+07FF in three bytes", {0xE0, 0x9F, 0xBF}, u"\uFFFD\uFFFD\uFFFD"},
    {"overlong '/' in four bytes", {0xF0, 0x80, 0x80, 0xAF}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"surrogate U+D800 encoded in UTF-8", {0xED, 0xA0, 0x80}, u"\uFFFD\uFFFD\uFFFD"},
    {"surrogate U+DFFF encoded in UTF-8", {0xED, 0xBF, 0xBF}, u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"three-byte cut short by ASCII: one replacement", {0xE2, 0x82, 0x41}, u"\uFFFDA"},
    {"three-byte cut short by end", {0xE2, 0x82}, u"\uFFFD"},
    {"four-byte cut short by end", {0xF0, 0x9F, 0x98}, u"\uFFFD"},
    {"lead byte cut short by another lead", {0xC3, 0xC3, 0xA9}, u"\uFFFD\u00E9"},
    {"good text resumes after a bad byte", {0xFF, 0xE2, 0x82, 0xAC}, u"\uFFFD\u20AC"},
};

TEST(Utf8ToUtf16, ConvertsValidAndReplacesEachBadSequence) {
  for (const Utf8Case& c : kUtf8Cases) {
    const std::u16string actual = Utf8ToUtf16(AsString(c.utf8));
    EXPECT_EQ(actual, c.utf16) << c.what << "\n  got      " << Hex(actual) << "\n  expected " << Hex(c.utf16);
  }
}

struct Utf16Case {
  const char* what;
  std::u16string utf16;
  Bytes utf8;
};

// An unpaired surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, and uses up only itself. The
// unit after it is looked at afresh, which is why the second high surrogate in the last case can
// still form a pair.
const Utf16Case kUtf16Cases[] = {
    {"empty", u"", {}},
    {"ASCII", u"Az", {0x41, 0x7A}},
    {"U+0080", u"\u0080", {0xC2, 0x80}},
    {"U+07FF", u"\u07FF", {0xDF, 0xBF}},
    {"U+0800", u"\u0800", {0xE0, 0xA0, 0x80}},
    {"U+FFFD itself", u"\uFFFD", {0xEF, 0xBF, 0xBD}},
    {"pair -> U+1F600", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
    {"pair -> U+10FFFF", {0xDBFF, 0xDFFF}, {0xF4, 0x8F, 0xBF, 0xBF}},
    {"high surrogate at the end", {0x41, 0xD83D}, {0x41, 0xEF, 0xBF, 0xBD}},
    {"high surrogate before ASCII", {0xD83D, 0x41}, {0xEF, 0xBF, 0xBD, 0x41}},
    {"lone low surrogate", {0xDE00}, {0xEF, 0xBF, 0xBD}},
    {"pair in the wrong order", {0xDE00, 0xD83D}, {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
    {"two highs then a low: one bad, one pair", {0xD83D, 0xD83D, 0xDE00}, {0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
};

TEST(Utf16ToUtf8, ConvertsValidAndReplacesUnpairedSurrogates) {
  for (const Utf16Case& c : kUtf16Cases) {
    const std::string actual = Utf16ToUtf8(c.utf16);
    const std::string expected = AsString(c.utf8);
    EXPECT_EQ(actual, expected) << c.what << "\n  got      " << Hex(actual) << "\n  expected " << Hex(expected);
  }
}

TEST(Codec, EveryScalarValueRoundTrips) {
  std::u16string all;
  std::size_t expectedUtf8Size = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values. Left in, they would be replaced on the way to UTF-8 and
    // the comparison at the end would fail.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all.push_back(static_cast<char16_t>(cp));
    } else {
      // For U+1F600 the offset is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
      // 0x200, give DE00.
      all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    // The size is added up separately, so an encoder that used longer forms than needed would be
    // caught even if the decoder accepted them.
    expectedUtf8Size += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  const std::string utf8 = Utf16ToUtf8(all);
  EXPECT_EQ(utf8.size(), expectedUtf8Size);
  EXPECT_TRUE(Utf8ToUtf16(utf8) == all);  // not EXPECT_EQ: a failure would print two megabytes
}

// An independent check of well-formed UTF-8, written from the table of valid byte ranges.
bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  // An index past the end counts as a mismatch, so a sequence cut short is reported as malformed
  // without reading beyond the text.
  auto in = [&](std::size_t at, unsigned low, unsigned high) {
    if (at >= text.size()) return false;
    const unsigned byte = static_cast<std::uint8_t>(text[at]);
    return byte >= low && byte <= high;
  };
  while (i < text.size()) {
    // The second byte carries the special limits. After E0 it starts at A0 and after F0 at 90,
    // which shuts out overlong forms; after ED it stops at 9F, which shuts out surrogates; after
    // F4 it stops at 8F, which keeps the value within U+10FFFF.
    const unsigned b = static_cast<std::uint8_t>(text[i]);
    if (b <= 0x7F) i += 1;
    else if (b >= 0xC2 && b <= 0xDF && in(i + 1, 0x80, 0xBF)) i += 2;
    else if (b == 0xE0 && in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF)) i += 3;
    else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF)) i += 3;
    else if (b == 0xED && in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF)) i += 3;
    else if (b == 0xF0 && in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) i += 4;
    else if (b >= 0xF1 && b <= 0xF3 && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) i += 4;
    else if (b == 0xF4 && in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) i += 4;
    else return false;
  }
  return true;
}

TEST(Codec, RandomBytesAlwaysGiveWellFormedText) {
  std::mt19937 random(20240611);  // fixed seed: a failure reproduces
  std::uniform_int_distribution<int> length(0, 48);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> highByte(0x80, 0xFF);
  int wellFormedInputs = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string input(static_cast<std::size_t>(length(random)), '\0');
    // Half the rounds lean on the bytes above 0x7F, where sequences start and break.
    for (char& b : input) b = static_cast<char>(round % 2 == 0 ? byte(random) : highByte(random));

    const std::u16string utf16 = Utf8ToUtf16(input);
    const std::string reencoded = Utf16ToUtf8(utf16);
    ASSERT_TRUE(IsWellFormedUtf8(reencoded)) << "round " << round << ": " << Hex(input);
    // The first conversion has already replaced whatever was malformed, so a second trip must
    // change nothing.
    ASSERT_EQ(Utf8ToUtf16(reencoded), utf16) << "round " << round << ": " << Hex(input);
    if (IsWellFormedUtf8(input)) {
      ++wellFormedInputs;
      // Input that was valid from the start has to come back byte for byte, with no replacement
      // added.
      ASSERT_EQ(reencoded, input) << "round " << round << ": " << Hex(input);
    }
  }
  EXPECT_GT(wellFormedInputs, 0);  // the well-formed branch above was exercised
}

TEST(WideLength, CountsUnitsUpToTheTerminator) {
  EXPECT_EQ(WideLength(u""), 0u);
  EXPECT_EQ(WideLength(u"abc"), 3u);
  EXPECT_EQ(WideLength(u"\xD83D\xDE00x"), 3u);  // a pair is two units
  // The literal goes on after its inner zero, but the count stops there.
  EXPECT_EQ(WideLength(u"ab\0cd"), 2u);
}

}  // namespace
}  // namespace platform::text
