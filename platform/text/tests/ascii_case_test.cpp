#include "platform/text/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(AsciiCase, OnlyAsciiLettersChange) {
  std::u16string wide = u"Azaz09@[`{ \u00E9\u00C9\u00DF\u0131\u0130\uFF21";
  MakeUpperAscii(wide);
  EXPECT_EQ(wide, u"AZAZ09@[`{ \u00E9\u00C9\u00DF\u0131\u0130\uFF21");
  MakeLowerAscii(wide);
  EXPECT_EQ(wide, u"azaz09@[`{ \u00E9\u00C9\u00DF\u0131\u0130\uFF21");

  std::string narrow = "Azaz09@[`{ \xC3\xA9\xC3\x89\xC3\x9F";  // é É ß in UTF-8
  MakeUpperAscii(narrow);
  EXPECT_EQ(narrow, "AZAZ09@[`{ \xC3\xA9\xC3\x89\xC3\x9F");
  MakeLowerAscii(narrow);
  EXPECT_EQ(narrow, "azaz09@[`{ \xC3\xA9\xC3\x89\xC3\x9F");

  EXPECT_EQ(ToUpperAscii(u'q'), u'Q');
  EXPECT_EQ(ToLowerAscii(u'Q'), u'q');
  EXPECT_EQ(ToUpperAscii(u'\u00FF'), u'\u00FF');
  EXPECT_EQ(ToUpperAscii('q'), 'Q');
  EXPECT_EQ(ToLowerAscii('Q'), 'q');
  EXPECT_EQ(ToLowerAscii('\xC9'), '\xC9');
}

bool IsAscii(const std::string& text) {
  for (char unit : text) {
    if (static_cast<unsigned char>(unit) > 0x7F) return false;
  }
  return true;
}

struct CompareCase {
  const char* a;
  const char* b;
  int expected;
};

// Compared after lower-casing, so '_' (0x5F) sorts before letters, and bytes above 0x7F after them.
const CompareCase kCompareCases[] = {
    {"", "", 0},
    {"abc", "ABC", 0},
    {"Program Files", "PROGRAM files", 0},
    {"abc", "abd", -1},
    {"ABD", "abc", 1},
    {"ab", "abc", -1},
    {"abc", "AB", 1},
    {"_", "A", -1},
    {"a", "_", 1},
    {"z", "\xC3\xA9", -1},
    {"\xC3\xA9", "\xC3\x89", 1},  // é and É differ: not ASCII letters
    {"zzzzzzzz", "a", 1},         // the sign only, never a distance
};

TEST(AsciiCase, CompareGivesExactlyMinusOneZeroOrOne) {
  for (const CompareCase& c : kCompareCases) {
    EXPECT_EQ(CompareNoCaseAscii(std::string_view(c.a), std::string_view(c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(EqualsNoCaseAscii(std::string_view(c.a), std::string_view(c.b)), c.expected == 0) << c.a << " vs " << c.b;
    const std::string a = c.a;
    const std::string b = c.b;
    // The ASCII cases hold the same for wide text.
    if (IsAscii(a) && IsAscii(b)) {
      const std::u16string wa(a.begin(), a.end());
      const std::u16string wb(b.begin(), b.end());
      EXPECT_EQ(CompareNoCaseAscii(wa, wb), c.expected) << c.a << " vs " << c.b;
      EXPECT_EQ(EqualsNoCaseAscii(wa, wb), c.expected == 0) << c.a << " vs " << c.b;
    }
  }
}

TEST(AsciiCase, WideCompareOrdersUnitsAsUnsignedValues) {
  EXPECT_EQ(CompareNoCaseAscii(u"\u00E9", u"\u00C9"), 1);
  EXPECT_EQ(CompareNoCaseAscii(u"Z", u"\uFF41"), -1);
  EXPECT_EQ(CompareNoCaseAscii(u"\xD83D\xDE00", u"\uFFFD"), -1);  // surrogates sort below U+E000
  EXPECT_FALSE(EqualsNoCaseAscii(u"\u0131", u"i"));               // dotless i is not an ASCII letter
  EXPECT_TRUE(EqualsNoCaseAscii(u"COM1", u"com1"));
}

}  // namespace
}  // namespace platform::text
