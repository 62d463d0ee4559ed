/*
 * Runs gti_sprintf over tables of formats and compares the text with the expected output. The
 * Format helper supplies the buffer, checks the terminator and turns the result into a string, so
 * each table row is one call and its answer. The last test calls the formatter directly to check
 * null arguments and the limits on long output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gti/gti_format.h"

namespace {

// Formats into a buffer of the size the library gives its formatter.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  // The filler is not zero, so a missing terminator shows up in the check on *end.
  std::vector<char> out(10000, '#');
  char* end = gti_sprintf(out.data(), format, args...);
  // Keeps a null result distinct from an empty text, which some invalid formats produce.
  if (end == nullptr) return "<null>";
  EXPECT_EQ(*end, '\0');
  return std::string(out.data(), end);
}

struct Case {
  std::string got;
  std::string expected;
};

// A width cuts as well as pads: "%2u" keeps the last two digits of 12345. With a width, a signed
// number puts its sign first and hex loses its 0x. In "%b(4,4)" the pair is shift and bit count,
// so 0xAB gives 0xA, printed as 10. A width of 20 acts as 4.
TEST(GtiFormatTest, Numbers) {
  const Case cases[] = {
      {Format("%u", 42), "42"},
      {Format("%5u", 42), "   42"},
      {Format("%5d", 42), "+  42"},
      {Format("%5d", -42), "-  42"},
      {Format("%d", -42), "-42"},
      {Format("%x", 42), "0x2A"},
      {Format("%hx", 0xBEEF), "0xBEEF"},
      {Format("%4x", 42), "  2A"},
      {Format("%2u", 12345), "45"},
      {Format("%qu", 0x1FF), "255"},          // the low 8 bits
      {Format("%qd", 0xFF), "-1"},            // sign-extended from the element
      {Format("%hd", 0x8000), "-32768"},
      {Format("%lu", 0xFFFFFFFFu), "4294967295"},
      {Format("%X", 0xABCDEF01u), "0xABCDEF01"},
      {Format("%b(4,4)", 0xAB), "10"},
      {Format("%qb(0,8)", 0x1AB), "171"},
      {Format("%20u", 7), "   7"},           // the field size is taken modulo 16
      {Format("a%%b"), "a%b"},
      {Format("x=%u;y=%hu", 1, 2), "x=1;y=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// BEL b- drops the innermost braces until BEL b+ restores them, so a one-dimensional list loses
// its only pair and a 2 by 3 table keeps the outer one. "[#]" takes the element count from the
// argument after the pointer. "%&2u" breaks the line after every two elements and before the
// closing brace.
TEST(GtiFormatTest, ArraysBracesAndTheBareFlag) {
  const std::uint8_t bytes[] = {1, 2, 3};
  const std::uint16_t table[2][3] = {{1, 2, 3}, {4, 5, 6}};
  const std::uint32_t four[] = {10, 20, 30, 40};
  const Case cases[] = {
      {Format("%qu[3]", bytes), "{1,2,3}"},
      {Format("\ab-%qu[3]", bytes), "1,2,3"},
      {Format("\ab-%qu[3]\ab+%qu[3]", bytes, bytes), "1,2,3{1,2,3}"},
      {Format("%3qu[3]", bytes), "{  1  2  3}"},
      {Format("%hu[2][3]", table), "{{1,2,3},{4,5,6}}"},
      {Format("\ab-%hu[2][3]", table), "{1,2,3,4,5,6}"},
      {Format("%qu[#]", bytes, 2), "{1,2}"},
      {Format("%qu[1]", bytes), "{1}"},
      {Format("%&2u[4]", four), "{10,20,\r\n30,40\r\n}"},
      {Format("%x[2]", four), "{0xA,0x14}"},
      {Format("\a%u", 5), "\a5"},  // a BEL not followed by b- or b+ is copied
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// A text width is both minimum and maximum: "%3s" cuts "hello" to "hel" and "%8s" adds three
// spaces on the right. Both base64 spellings write the same "%b64:" prefix.
TEST(GtiFormatTest, CharactersTextsAndBase64) {
  const char abc[] = {'a', 'b', 'c'};
  const Case cases[] = {
      {Format("%s", "hello"), "hello"},
      {Format("%3s", "hello"), "hel"},
      {Format("%8s", "hello"), "hello   "},
      {Format("%s[3]", "hello"), "hel"},
      {Format("%c%c", 'o', 'k'), "ok"},
      {Format("%3c|", 'x'), "x  |"},
      {Format("%b64[#]", abc, 3), "%b64:YWJj"},
      {Format("%B64[2]", abc), "%b64:YWI="},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// An invalid conversion doesn't make the result null: the text before it is returned and the rest
// of the format is ignored, so the "%u" after "%qz" prints nothing.
TEST(GtiFormatTest, InvalidHandlerAndListConversionsEndTheOutput) {
  const Case cases[] = {
      {Format("ab%qz%u", 1), "ab"},
      {Format("%qb(0,9)", 1), ""},  // nine bits in an 8-bit element
      {Format("x%vu", 1), "x"},
      {Format("y%{qu}", 1), "y"},
      {Format("z%*b64[2]", "ab"), "z"},  // base64 takes neither * nor v
      {Format("%c[2]", 'q'), "q[2]"},    // a character has no dimensions
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(GtiFormatTest, MissingBuffersAndTheOutputLimit) {
  char out[16];
  EXPECT_EQ(gti_sprintf(nullptr, "%u", 1), nullptr);
  EXPECT_EQ(gti_sprintf(out, nullptr), nullptr);
  const std::string big(20000, 'a');
  std::vector<char> buffer(10000);
  char* end = gti_sprintf(buffer.data(), "%s", big.c_str());
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end - buffer.data(), 1024);  // a text is at most 1,024 characters
  // 9000 bytes would need 12,000 characters of base64, more than the buffer holds.
  std::vector<unsigned char> bytes(9000, 0xFF);
  end = gti_sprintf(buffer.data(), "%b64[#]", bytes.data(), 9000);
  ASSERT_NE(end, nullptr);
  EXPECT_LE(end - buffer.data(), 9999);  // only whole groups that fit are written
  // The 5 is the length of the "%b64:" prefix; what follows must be complete groups of four.
  EXPECT_EQ((end - buffer.data() - 5) % 4, 0);
}

}  // namespace
