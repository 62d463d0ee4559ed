/*
 * Fixes the text rules of CTString, which holds UTF-16 and converts narrow text from and to UTF-8.
 * Tables of cases cover comparing, searching, trimming and number parsing, where the edge values
 * matter most. Two rules recur: a count that is too large is clipped, while a position past the
 * end throws std::out_of_range and leaves the text as it was. Null pointers are accepted, but
 * their meaning depends on the operation.
 */
#include "Mendrake/CTString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

std::u16string Text(const CTString& s) { return static_cast<const char16_t*>(s); }

// Checks the message as well as the type. An exception of another type is not caught here and
// fails the test through the framework.
template <typename Call>
void ExpectInvalidPosition(Call call) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "invalid string position");
  }
}

TEST(CTStringTest, ConstructionFromNullNarrowAndFromInt) {
  EXPECT_TRUE(CTString(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_EQ(Text(CTString(-42)), u"-42");
  // INT_MIN has no positive counterpart in an int, so a conversion that negates first would go
  // wrong here.
  EXPECT_EQ(Text(CTString(INT_MIN)), u"-2147483648");
  EXPECT_EQ(Text(CTString(std::string("ab"))), u"ab");
  EXPECT_EQ(Text(CTString(std::u16string(u"cd"))), u"cd");
}

TEST(CTStringTest, NarrowTextRoundTripsByteForByte) {
  // The literal is split before the "e" because a hex escape swallows every hex digit that follows
  // it.
  const char* utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE6\x97\xA5 \xF0\x9F\x98\x80";
  CTString s(utf8);
  // Length counts UTF-16 units: ten characters of one unit each plus two for the emoji.
  EXPECT_EQ(s.GetLength(), 12);  // the emoji is a surrogate pair
  EXPECT_STREQ(static_cast<const char*>(s), utf8);
  EXPECT_EQ(static_cast<std::string>(s), utf8);
}

TEST(CTStringTest, MalformedNarrowTextBecomesReplacementCharacter) {
  EXPECT_EQ(Text(CTString("a\xFF" "b")), u"a\uFFFDb");
}

TEST(CTStringTest, CopiesAreIndependent) {
  CTString original("abc");
  CTString copy(original);
  CTString assigned;
  assigned = original;
  original.Append(u"d");
  EXPECT_EQ(Text(copy), u"abc");
  EXPECT_EQ(Text(assigned), u"abc");
  assigned = assigned;
  EXPECT_EQ(Text(assigned), u"abc");
}

TEST(CTStringTest, CompareGivesExactlyMinusOneZeroOrOne) {
  struct Case {
    const char16_t* left;
    const char16_t* right;
    int expected;
  };
  // The order is by code unit, without regard to language: "B" (0x42) comes before "a" (0x61).
  // U+FFFF must rank above "a", which fails if units are compared as signed 16-bit numbers.
  const Case cases[] = {
      {u"abc", u"abc", 0}, {u"abc", u"abd", -1}, {u"abd", u"abc", 1}, {u"ab", u"abc", -1},
      {u"abc", u"ab", 1},  {u"", u"a", -1},      {u"B", u"a", -1},    {u"\uFFFF", u"a", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CTString(c.left).Compare(CTString(c.right)), c.expected)
        << std::string(CTString(c.left)) << " vs " << std::string(CTString(c.right));
  }
}

TEST(CTStringTest, EqualityOperators) {
  CTString empty;
  // Null equals nothing, not even an empty string, although constructing from null gives an empty
  // one.
  EXPECT_FALSE(empty == static_cast<const char*>(nullptr));
  EXPECT_FALSE(empty == static_cast<const char16_t*>(nullptr));
  EXPECT_TRUE(empty == "");
  CTString s(u"\u00E9t\u00E9");
  EXPECT_TRUE(s == "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(s == u"\u00E9t\u00E9");
  EXPECT_FALSE(s == u"\u00E9t");
  EXPECT_TRUE(s == CTString(u"\u00E9t\u00E9"));
}

TEST(CTStringTest, AppendingSkipsNullPointers) {
  CTString s("a");
  s += static_cast<const char*>(nullptr);
  s += static_cast<const char16_t*>(nullptr);
  s.Append(static_cast<const char*>(nullptr));
  s += "b";
  s += u"c";
  s += CTString("d");
  s.Append("\xC3\xA9");
  EXPECT_EQ(Text(s), u"abcd\u00E9");
  const CTString joined = CTString("x") + "y" + u"z" + CTString("!");
  EXPECT_EQ(Text(joined), u"xyz!");
  EXPECT_EQ(Text(CTString("x") + static_cast<const char*>(nullptr)), u"x");
}

TEST(CTStringTest, FormatNarrowAndWide) {
  CTString s("old");
  s.Format("%d-%s", 7, "\xC3\xA9");
  EXPECT_EQ(Text(s), u"7-\u00E9");
  // In a wide format %s takes wide text and %S narrow text.
  s.Format(u"%s:%S:%04x", u"w", "n", 0x2aU);
  EXPECT_EQ(Text(s), u"w:n:002a");
}

TEST(CTStringTest, FormatErrorLeavesTheTextEmpty) {
  CTString s("old");
  int written = 0;
  // %n counts as a format error here, and the former text is not kept.
  s.Format("%n", &written);
  EXPECT_TRUE(s.IsEmpty());
  s = CTString("old");
  s.Format(u"%n", &written);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(CTStringTest, Insert) {
  CTString s("ace");
  // The last argument limits how much of the text goes in: only "b" of "bXX". The result is the
  // new length.
  EXPECT_EQ(s.Insert(1, u"bXX", 1), 4);
  EXPECT_EQ(s.Insert(3, "d", 1), 5);
  EXPECT_EQ(s.Insert(5, u"fg", 5), 7);  // count clipped to the inserted text
  EXPECT_EQ(s.Insert(0, static_cast<const char*>(nullptr), 3), 7);
  EXPECT_EQ(Text(s), u"abcdefg");
  // The length is 7, so 8 is out of range. A position equal to the length is allowed and appends,
  // as the insert at 5 showed.
  ExpectInvalidPosition([&] { s.Insert(8, u"x", 1); });
  ExpectInvalidPosition([&] { s.Insert(-1, u"x", 1); });
  EXPECT_EQ(Text(s), u"abcdefg");
}

TEST(CTStringTest, SubStr) {
  // An empty string gives an empty result for a start of 5, where "abc" below throws. A start
  // equal to the length is valid, and a count of -1 means the rest.
  EXPECT_TRUE(CTString().SubStr(5, 2).IsEmpty());
  const CTString abc("abc");
  EXPECT_EQ(Text(abc.SubStr(1, -1)), u"bc");
  EXPECT_EQ(Text(abc.SubStr(1, 100)), u"bc");
  EXPECT_EQ(Text(abc.SubStr(0, 2)), u"ab");
  EXPECT_TRUE(abc.SubStr(3, 1).IsEmpty());
  ExpectInvalidPosition([&] { abc.SubStr(5, 2); });
}

TEST(CTStringTest, FindAndReverseFind) {
  const CTString s(u"abcabc");
  struct Case {
    const char16_t* what;
    int start;
    int find;
    int reverseFind;
  };
  // Find looks from start onwards, ReverseFind for the last match beginning at or before start.
  // With "bc" at 1 and 4, a start of 2 gives 4 and 1. For ReverseFind a start of -1 or one past
  // the end means the whole text; Find answers -1 to both.
  const Case cases[] = {
      {u"bc", 0, 1, -1}, {u"bc", 2, 4, 1},  {u"c", 100, -1, 5}, {u"", 2, 2, 2},
      {u"", 7, -1, 6},   {u"x", 0, -1, -1}, {u"abc", 3, 3, 3},   {u"c", -1, -1, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Find(c.what, c.start), c.find) << std::string(CTString(c.what)) << " @" << c.start;
    EXPECT_EQ(s.ReverseFind(c.what, c.start), c.reverseFind) << std::string(CTString(c.what)) << " @" << c.start;
  }
  EXPECT_EQ(CTString(u"abc").Find(u"", 2), 2);
  EXPECT_EQ(s.ReverseFind(nullptr, 3), -1);
}

TEST(CTStringTest, Trim) {
  struct Case {
    const char16_t* text;
    const char16_t* set;
    const char16_t* left;
    const char16_t* right;
  };
  // The second column is a set of characters, not a prefix. Trimming stops at the first character
  // outside it, so "xxxaxb" keeps its inner x.
  const Case cases[] = {
      {u"  ", u" \t", u"", u""},
      {u"xxxaxb", u"x", u"axb", u"xxxaxb"},
      {u" \ta b\t ", u" \t", u"a b\t ", u" \ta b"},
      {u"abc", u"", u"abc", u"abc"},
      {u"", u" ", u"", u""},
  };
  for (const Case& c : cases) {
    CTString left(c.text);
    CTString right(c.text);
    EXPECT_EQ(Text(left.TrimLeft(c.set)), c.left);
    EXPECT_EQ(Text(right.TrimRight(c.set)), c.right);
  }
}

TEST(CTStringTest, EraseAndReplace) {
  CTString s("abcdef");
  EXPECT_EQ(std::u16string(s.Erase(1, 2)), u"adef");
  EXPECT_EQ(std::u16string(s.Erase(2, 100)), u"ad");
  // Position 2 is the end of "ad", so nothing is removed; position 3 lies beyond it and throws.
  EXPECT_EQ(std::u16string(s.Erase(2, 1)), u"ad");
  ExpectInvalidPosition([&] { s.Erase(3, 1); });
  CTString t("hello world");
  // Replace changes the string itself and returns a copy of the whole result, not of the part
  // replaced.
  const CTString result = t.Replace(6, 5, CTString("there!"));
  EXPECT_EQ(Text(t), u"hello there!");
  EXPECT_EQ(Text(result), u"hello there!");
  EXPECT_EQ(Text(t.Replace(5, 100, CTString(""))), u"hello");
  ExpectInvalidPosition([&] { t.Replace(6, 0, CTString("x")); });
  EXPECT_EQ(Text(t), u"hello");
}

TEST(CTStringTest, CaseChangesOnlyAsciiLetters) {
  CTString s(u"stra\u00DFe \u00E9 Abc1");
  EXPECT_EQ(std::u16string(s.MakeUpper()), u"STRA\u00DFE \u00E9 ABC1");
  EXPECT_EQ(std::u16string(s.MakeLower()), u"stra\u00DFe \u00E9 abc1");
}

TEST(CTStringTest, ToInt) {
  struct Case {
    const char16_t* text;
    int expected;
  };
  // Leading white space and one sign are skipped, then ASCII digits are read up to the first other
  // character. A space after the sign leaves no digits and gives 0, as does the Arabic digit
  // U+0663. Values out of range stop at INT_MAX or INT_MIN.
  const Case cases[] = {
      {u" 12ab", 12},       {u"abc", 0},           {u"", 0},
      {u"-7", -7},          {u"+5x", 5},           {u"\t\n 42", 42},
      {u"- 5", 0},          {u"007", 7},           {u"2147483647", INT_MAX},
      {u"99999999999", INT_MAX}, {u"-99999999999", INT_MIN}, {u"\u0663", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CTString(c.text).ToInt(), c.expected) << std::string(CTString(c.text));
  }
}

TEST(CTStringTest, ClearAndEmpty) {
  CTString s("abc");
  s.Clear();
  EXPECT_TRUE(s.IsEmpty());
  s = CTString("abc");
  s.Empty();
  EXPECT_EQ(s.GetLength(), 0);
}

}  // namespace
