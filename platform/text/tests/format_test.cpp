/*
 * Pins down the printf-style formatter by comparing its output with literal text, mostly running
 * the same case through the narrow and the wide version. Integer sizes follow the Windows widths
 * on every target, so several cases place arguments of different sizes side by side: reading one
 * with the wrong size would spoil those after it. Strings and characters are tested separately for
 * each width, since there the meaning of a conversion depends on the format's own width. The last
 * tests cover malformed formats, which must fail and leave the output empty.
 */
#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::text {
namespace {

// Checks one format in both widths: the narrow literal and the same literal made wide.
#define EXPECT_BOTH_WIDTHS(format, expected, ...)                        \
  do {                                                                   \
    EXPECT_EQ(Format(format, __VA_ARGS__), expected) << format;         \
    EXPECT_EQ(Format(u"" format, __VA_ARGS__), u"" expected) << format; \
  } while (false)

// Turns a variadic call into the va_list that TryVFormat takes. The format is passed as a plain
// pointer because va_start may not be given a parameter of reference type, and the result is
// stored so that va_end runs before the return.
template <typename Char>
bool TryFormat(std::basic_string<Char>& out, const Char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = TryVFormat(out, format, args);
  va_end(args);
  return ok;
}

// Copies each char into one unit without decoding, so it is right for ASCII only: the two UTF-8
// bytes of U+00E9 would become two units.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(Format, PlainTextPassesThroughUnchanged) {
  // The literal is split before the 'e' because a hex escape takes in as many hex digits as
  // follow, and 'e' is one.
  EXPECT_EQ(Format("Gr\xC3\xB6\xC3\x9F" "e 100%%"), "Gr\xC3\xB6\xC3\x9F" "e 100%");
  EXPECT_EQ(Format(u"Gr\u00F6\u00DFe 100%%"), u"Gr\u00F6\u00DFe 100%");
  EXPECT_EQ(Format(""), "");
  EXPECT_EQ(Format(u""), u"");
}

TEST(Format, SignedAndUnsignedIntegers) {
  EXPECT_BOTH_WIDTHS("%d|%i", "42|-42", 42, -42);
  // The magnitude, 2147483648, does not fit an int, so the value cannot simply be negated in its
  // own type before its digits are taken.
  EXPECT_BOTH_WIDTHS("%d", "-2147483648", INT_MIN);
  EXPECT_BOTH_WIDTHS("%u", "4294967295", 4294967295u);
  EXPECT_BOTH_WIDTHS("%u", "4294967295", -1);  // the same bits read as unsigned
  EXPECT_BOTH_WIDTHS("%x|%X|%o", "ff|FF|10", 255, 255, 8);
}

TEST(Format, FlagsWidthAndPrecisionOnIntegers) {
  EXPECT_BOTH_WIDTHS("[%5d]", "[   42]", 42);
  EXPECT_BOTH_WIDTHS("[%-5d]", "[42   ]", 42);
  // The sign counts towards the width and goes before the zeros: one sign, two zeros and two
  // digits make five.
  EXPECT_BOTH_WIDTHS("[%05d]", "[-0042]", -42);
  EXPECT_BOTH_WIDTHS("[%-05d]", "[-42  ]", -42);  // - wins over 0
  EXPECT_BOTH_WIDTHS("[%+d|%+d]", "[+42|-42]", 42, -42);
  EXPECT_BOTH_WIDTHS("[% d|% d]", "[ 42|-42]", 42, -42);
  EXPECT_BOTH_WIDTHS("[%+ d]", "[+42]", 42);  // + wins over space
  EXPECT_BOTH_WIDTHS("[%+u]", "[42]", 42u);   // no sign on unsigned conversions
  EXPECT_BOTH_WIDTHS("[%.5d]", "[00042]", 42);
  EXPECT_BOTH_WIDTHS("[%.5d]", "[-00042]", -42);
  // The precision first extends the number to 00042, then the width adds three spaces to reach
  // eight.
  EXPECT_BOTH_WIDTHS("[%8.5d]", "[   00042]", 42);
  EXPECT_BOTH_WIDTHS("[%08.5d]", "[   00042]", 42);  // 0 is ignored once a precision is given
  // Zero with a precision of zero has no digits at all, yet the width still pads the empty result.
  EXPECT_BOTH_WIDTHS("[%.0d|%5.0x|%.d]", "[|     |]", 0, 0, 0);
  EXPECT_BOTH_WIDTHS("[%#x|%#X|%#x]", "[0xff|0XFF|0]", 255, 255, 0);
  // The 0x prefix is part of the width of ten, which leaves eight places for digits.
  EXPECT_BOTH_WIDTHS("[%#010x]", "[0x000000ff]", 255);
  // For octal, # only makes sure that the first digit is a zero. It restores the digit that "%.0o"
  // would drop for 0, and adds nothing to 010, where the precision has already put one in front.
  EXPECT_BOTH_WIDTHS("[%#o|%#o|%#.0o|%#.3o]", "[010|0|0|010]", 8, 0, 0, 8);
}

TEST(Format, StarTakesWidthAndPrecisionFromArguments) {
  EXPECT_BOTH_WIDTHS("[%*d]", "[   42]", 5, 42);
  EXPECT_BOTH_WIDTHS("[%*d]", "[42   ]", -5, 42);  // negative width: left-aligned
  EXPECT_BOTH_WIDTHS("[%.*d]", "[0007]", 4, 7);
  EXPECT_BOTH_WIDTHS("[%.*d]", "[7]", -1, 7);  // negative precision: as if none
  // The arguments are taken in the order width, precision, value.
  EXPECT_BOTH_WIDTHS("[%*.*d]", "[   007]", 6, 3, 7);
  EXPECT_BOTH_WIDTHS("[%-*.*hs]", "[ab   ]", 5, 2, "abc");
}

TEST(Format, SizePrefixesFollowLlp64) {
  // l is 32-bit: -1 passed as an int must not be read as a 64-bit long.
  EXPECT_BOTH_WIDTHS("%ld|%li", "-1|-7", -1, -7);
  EXPECT_BOTH_WIDTHS("%lx|%lu", "deadbeef|4294967295", 0xDEADBEEFu, 0xFFFFFFFFu);
  EXPECT_BOTH_WIDTHS("%lld|%llx", "-9223372036854775808|123456789abcdef0", LLONG_MIN, 0x123456789ABCDEF0ull);
  EXPECT_BOTH_WIDTHS("%I64d|%I64u|%I64X", "-5|18446744073709551615|FFFFFFFFFF", -5LL, ULLONG_MAX, 0xFFFFFFFFFFull);
  EXPECT_BOTH_WIDTHS("%I32d|%I32x", "-7|ffffffff", -7, -1);
  EXPECT_BOTH_WIDTHS("%jd", "-3", static_cast<std::intmax_t>(-3));
  // 70000 - 65536 is 4464, and 65537 - 65536 is 1.
  EXPECT_BOTH_WIDTHS("%hd|%hu|%hx", "4464|1|ffff", 70000, 65537, -1);  // truncated to 16 bits
  // The low byte of 200 read as signed is 200 - 256 = -56; 257 keeps 1 and 0x1FF keeps ff.
  EXPECT_BOTH_WIDTHS("%hhd|%hhu|%hhx", "-56|1|ff", 200, 257, 0x1FF);    // truncated to 8 bits
  // A 64-bit argument before a 32-bit one keeps the list in step.
  EXPECT_BOTH_WIDTHS("%I64d %d %lld %ld", "1099511627776 7 -1 -2", 1LL << 40, 7, -1LL, -2);

  // These limits depend on the target's pointer size, so the expected text is worked out at run
  // time instead of being written as a literal.
  const std::string sizeMax = std::to_string(SIZE_MAX);
  const std::string ptrdiffMin = std::to_string(PTRDIFF_MIN);
  EXPECT_EQ(Format("%Iu|%zu|%Id|%td", SIZE_MAX, SIZE_MAX, PTRDIFF_MIN, PTRDIFF_MIN),
            sizeMax + "|" + sizeMax + "|" + ptrdiffMin + "|" + ptrdiffMin);
  EXPECT_EQ(Format(u"%Iu|%zu|%Id|%td", SIZE_MAX, SIZE_MAX, PTRDIFF_MIN, PTRDIFF_MIN),
            Widen(sizeMax + "|" + sizeMax + "|" + ptrdiffMin + "|" + ptrdiffMin));
}

TEST(Format, PointerIsAllHexDigitsUpperCase) {
  // A pointer prints two digits for each of its bytes. BEEF takes four of them and zeros fill the
  // rest, twelve on a 64-bit target.
  const std::string digits(2 * sizeof(void*) - 4, '0');
  void* const address = reinterpret_cast<void*>(std::uintptr_t{0xBEEF});
  EXPECT_EQ(Format("%p", address), digits + "BEEF");
  EXPECT_EQ(Format(u"%p", address), Widen(digits + "BEEF"));
  EXPECT_EQ(Format("%p", static_cast<void*>(nullptr)), std::string(2 * sizeof(void*), '0'));
  const std::string padding(4, ' ');
  // The width is four more than the full number of digits, so exactly four spaces are added
  // whatever the pointer size.
  EXPECT_EQ(Format("[%*p]", static_cast<int>(2 * sizeof(void*) + 4), address), "[" + padding + digits + "BEEF]");
  EXPECT_EQ(Format(u"[%-*p]", static_cast<int>(2 * sizeof(void*) + 4), address), Widen("[" + digits + "BEEF" + padding + "]"));
}

TEST(Format, StringsAndCharactersInAWideFormat) {
  // In a wide format a plain %s takes wide text and %S narrow text; in a narrow format the two
  // swap.
  EXPECT_EQ(Format(u"%s|%ls|%ws", u"\u00E9t\u00E9", u"w", u"x"), u"\u00E9t\u00E9|w|x");
  EXPECT_EQ(Format(u"%S|%hs", "\xC3\xA9t\xC3\xA9", "n"), u"\u00E9t\u00E9|n");  // narrow is UTF-8
  EXPECT_EQ(Format(u"%hS|%lS", "n", u"w"), u"n|w");                           // a prefix overrides the case
  EXPECT_EQ(Format(u"%c|%lc|%wc", u'\u03A9', u'\u20AC', u'w'), u"\u03A9|\u20AC|w");
  EXPECT_EQ(Format(u"%C|%hc", 'n', 'h'), u"n|h");
  // Four UTF-8 bytes become one surrogate pair, so the output holds two units.
  EXPECT_EQ(Format(u"%S", "\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
}

TEST(Format, StringsAndCharactersInANarrowFormat) {
  EXPECT_EQ(Format("%s|%hs", "\xC3\xA9t\xC3\xA9", "h"), "\xC3\xA9t\xC3\xA9|h");
  EXPECT_EQ(Format("%S|%ls|%ws", u"\u00E9t\u00E9", u"l", u"w"), "\xC3\xA9t\xC3\xA9|l|w");
  EXPECT_EQ(Format("%S", u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Format("%c|%hc", 'x', 'h'), "x|h");
  EXPECT_EQ(Format("%C|%lc|%wc", u'\u03A9', u'\u20AC', u'w'), "\xCE\xA9|\xE2\x82\xAC|w");
}

TEST(Format, NullStringsPrintNull) {
  const char* narrowNull = nullptr;
  const char16_t* wideNull = nullptr;
  EXPECT_EQ(Format(u"%s|%S|%hs|%ls", wideNull, narrowNull, narrowNull, wideNull), u"(null)|(null)|(null)|(null)");
  EXPECT_EQ(Format("%s|%S|%hs|%ls", narrowNull, wideNull, narrowNull, wideNull), "(null)|(null)|(null)|(null)");
  // The replacement text obeys precision and width like any other string: three units are kept of
  // the first, and two spaces bring the second to eight.
  EXPECT_EQ(Format("%.3s|%8s", narrowNull, narrowNull), "(nu|  (null)");
}

TEST(Format, WidthAndPrecisionOnStrings) {
  EXPECT_BOTH_WIDTHS("[%5hs|%-5hs|%.2hs|%3hc|%-3hc]", "[   ab|ab   |ab|  x|x  ]", "ab", "ab", "abcdef", 'x', 'x');
  // The Windows run time pads strings and characters with zeros too.
  EXPECT_BOTH_WIDTHS("[%05hs|%03hc]", "[000ab|00x]", "ab", 'x');
  // A precision bounds the read: the text need not be terminated.
  const char narrow[3] = {'a', 'b', 'c'};
  const char16_t wide[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(Format("%.3s|%.3S", narrow, wide), "abc|xyz");
  EXPECT_EQ(Format(u"%.3s|%.3S", wide, narrow), u"xyz|abc");
  // Width counts units of the output: U+00E9 is two bytes in UTF-8 and one unit in UTF-16.
  EXPECT_EQ(Format("[%4S]", u"\u00E9"), "[  \xC3\xA9]");
  EXPECT_EQ(Format(u"[%4S]", "\xC3\xA9"), u"[   \u00E9]");
}

TEST(Format, FloatingPoint) {
  EXPECT_BOTH_WIDTHS("%f|%.2f|%.0f", "1.500000|3.14|2", 1.5, 3.14159, 2.4);
  EXPECT_BOTH_WIDTHS("[%8.3f|%-8.1f|%+.1f|% .1f]", "[   3.142|2.5     |+2.0| 2.0]", 3.14159, 2.5, 2.0, 2.0);
  // -1.50 has five characters, so three zeros go between the sign and the digits. With #, the
  // point stays even when no decimals follow.
  EXPECT_BOTH_WIDTHS("[%08.2f|%#.0f|%F]", "[-0001.50|1.|1.000000]", -1.5, 1.0, 1.0);
  EXPECT_BOTH_WIDTHS("%e|%E|%.2e", "1.234568e+04|1.234568E+04|1.23e+04", 12345.678, 12345.678, 12345.678);
  // %g changes to an exponent when it is below -4: 0.0001 has exactly -4 and stays in fixed form,
  // while 1e-10 does not.
  EXPECT_BOTH_WIDTHS("%g|%G|%g|%#g", "0.0001|1E-10|100000|1.00000", 0.0001, 1e-10, 100000.0, 1.0);
  EXPECT_BOTH_WIDTHS("%a|%A", "0x1p+0|0X1P+0", 1.0, 1.0);
  EXPECT_BOTH_WIDTHS("[%*.*f]", "[   1.00]", 7, 2, 1.0);
  EXPECT_BOTH_WIDTHS("%lf|%Lf", "2.500000|0.250000", 2.5, 0.25L);
  EXPECT_BOTH_WIDTHS("%.1f %d", "0.5 9", 0.5, 9);  // a double between ints keeps the list in step
}

TEST(Format, LongFloatingResultIsComplete) {
  char expected[400];
  const int length = std::snprintf(expected, sizeof expected, "%.0f", 1e300);
  // Also proves that the reference text fitted its 400-byte buffer and was not cut.
  ASSERT_EQ(length, 301);
  EXPECT_EQ(Format("%.0f", 1e300), expected);
  EXPECT_EQ(Format(u"%.0f", 1e300), Widen(expected));
  EXPECT_EQ(Format("%300d", 1), std::string(299, ' ') + "1");
}

struct ErrorCase {
  const char* format;
  const char* why;
};

// Each format must be refused for the reason beside it. The "abc %5" row also shows that text
// already copied before the faulty directive is not handed back.
const ErrorCase kErrorCases[] = {
    {"count %n", "%n is refused"},
    {"%q", "unknown conversion"},
    {"%y %d", "unknown conversion before a valid one"},
    {"%", "format ends after %"},
    {"abc %5", "format ends inside the width"},
    {"%-", "format ends inside the flags"},
    {"%.", "format ends after the dot"},
    {"%l", "format ends after a size prefix"},
    {"%I64", "format ends after I64"},
    {"%lls", "a string takes no 64-bit size"},
    {"%I64c", "a character takes no 64-bit size"},
    {"%wd", "w is only for characters and strings"},
    {"%Ld", "L is only for floating point"},
    {"%99999999999d", "a width beyond int"},
    {"%.99999999999d", "a precision beyond int"},
    {"%1$d", "positional arguments are not supported"},
};

TEST(Format, MalformedFormatsAreErrorsInBothWidths) {
  int count = 0;
  for (const ErrorCase& c : kErrorCases) {
    // The old content makes it visible that a failed call clears the output instead of leaving it
    // as it was.
    std::string narrow = "stale";
    // All rows get the same arguments. The address of count comes first, so a %n that was carried
    // out would write there and be noticed after the loop.
    EXPECT_FALSE(TryFormat(narrow, c.format, &count, 1, 2)) << c.why;
    EXPECT_EQ(narrow, "") << c.why;
    EXPECT_EQ(Format(c.format, &count, 1, 2), "") << c.why;

    // Kept in a named variable because the pointer from c_str() is used by two later calls.
    const std::u16string wideFormat = Widen(c.format);
    std::u16string wide = u"stale";
    EXPECT_FALSE(TryFormat(wide, wideFormat.c_str(), &count, 1, 2)) << c.why;
    EXPECT_EQ(wide, u"") << c.why;
    EXPECT_EQ(Format(wideFormat.c_str(), &count, 1, 2), u"") << c.why;
  }
  EXPECT_EQ(count, 0);  // %n never wrote
  std::u16string wide;
  EXPECT_FALSE(TryFormat(wide, u"%\u00E9"));  // a letter outside ASCII
  EXPECT_FALSE(TryFormat(wide, u"%*d", INT_MIN, 1));  // a * width with no positive counterpart
}

TEST(Format, TryFormsReportSuccessAndReplaceTheOutput) {
  std::string narrow = "old";
  EXPECT_TRUE(TryFormat(narrow, "%s=%d", "x", 1));
  EXPECT_EQ(narrow, "x=1");
  std::u16string wide = u"old";
  EXPECT_TRUE(TryFormat(wide, u"%s=%d", u"y", 2));
  EXPECT_EQ(wide, u"y=2");
}

}  // namespace
}  // namespace platform::text
