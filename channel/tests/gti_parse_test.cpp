#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gti/gti_parse.h"
#include "gti/gti_state.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct LookupCase {
  const char* name;
  const char* format;
  const char* reply;
  int result;
  Bytes stored;  // the first bytes of the output (it starts filled with 0xEE)
};

// Shows a byte diff on a mismatch.
std::string Dump(const unsigned char* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += std::to_string(bytes[i]) + (i + 1 < n ? " " : "");
  return text;
}

TEST(GtiParseTest, LookupTable) {
  const LookupCase cases[] = {
      {"ch_mode", "%qu[10]", "ch_mode={0,1,2,0,0,0,0,0,0,0}", 1, {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
      {"ch_mode", "%qu[12]", "ch_mode={0,1,2,0,0,0,0,0,0,0}", 1, {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
      {"ch_mode", "%qu[10]", "ch_mode={0,1,2,0,0,0,0,0,0,0,5}", 0, {}},
      {"ch_mode", "%qu[10]", "mode={0,1}", 0, {}},
      {"ch_mode", "%qu", "ch_mode 5", 0, {}},
      {"mode", "%qu", "xch_mode_long and later = 7", 1, {7, 0xEE}},  // substring, then the first "="
      {"x", "%qu[3]", "x= { 1 , 2 }", 1, {1, 2, 0}},
      {"x", "%qu[3]", "x=1,2,3", 0, {}},  // an array needs braces
      {"x", "%qu[4]", "x=%b64:AQIDBA==", 1, {1, 2, 3, 4}},
      {"x", "%hu[2][2]", "x={{1,2},{3}}", 1, {1, 0, 2, 0, 3, 0, 0, 0}},
      {"x", "%qb(4,4)", "x=10", 1, {0xAE}},  // only the field's bits change (output byte was 0xEE)
      {"x", "%qx", "x=1F", 1, {31, 0xEE}},   // plain hex digits in a hex conversion
      {"x", "%2qu", "x=12345", 1, {12, 0xEE}},  // two digits at most; the rest is left over
      {"x", "%c", "x='Q'", 1, {'Q', 0xEE}},
      {"x", "%s[8]", "x=\"ab\\\"c\"", 1, {'a', 'b', '"', 'c', 0, 0xEE}},
      {"x", "%s[4]", "x=\"abcdef\"", 1, {'a', 'b', 'c', 0, 0xEE}},
      {"x", "%s[8]", "x=\"f(a\"b)\"", 1, {'f', '(', 'a', '"', 'b', ')', 0}},
      {"x", "%s", "x=\"open\"", 0, {}},  // a text without dimensions has no size
      {"x", "%{qu}", "x={1}", 0, {}},
      {"x", "%u", "x=(1<2)&&(3>4)", 1, {0, 0, 0, 0}},
      {"x", "%qu[2] %qu[#]", "x={4,5} {6,7}", 1, {4, 5, 6, 7}},
      {"x", "%qu[2] %qu", "x={4,5} #", 1, {4, 5, 2}},
      {nullptr, "%u", "9", 1, {9, 0, 0, 0}},
  };
  for (const LookupCase& c : cases) {
    unsigned char output[64];
    std::memset(output, 0xEE, sizeof output);
    EXPECT_EQ(gti_slookup(c.name, c.format, c.reply, output), c.result) << c.reply << " with " << c.format;
    if (c.result == 1) {
      EXPECT_EQ(Dump(output, c.stored.size()), Dump(c.stored.data(), c.stored.size())) << c.reply;
    }
  }
}

TEST(GtiParseTest, OutputLayoutAlignsUnlessPacked) {
  alignas(4) unsigned char output[16];
  std::memset(output, 0xEE, sizeof output);
  ASSERT_EQ(gti_slookup(nullptr, "%u %u", "3 , 4", output), 1);
  EXPECT_EQ(output[0], 3);
  EXPECT_EQ(output[4], 4);

  std::memset(output, 0xEE, sizeof output);
  ASSERT_EQ(gti_slookup(nullptr, ".na%qu%u", "1,2", output), 1);
  EXPECT_EQ(Dump(output, 6), "1 2 0 0 0 238");

  std::memset(output, 0xEE, sizeof output);
  ASSERT_EQ(gti_slookup(nullptr, "%qu%hu.+2%qu", "1,2,3", output), 1);
  EXPECT_EQ(Dump(output, 7), "1 238 2 0 238 238 3");
}

TEST(GtiParseTest, DirectivesConstantsDefaultsAndGroups) {
  alignas(4) unsigned char output[32];
  std::memset(output, 0xEE, sizeof output);
  // Optional mode: missing values take their default or zero.
  ASSERT_EQ(gti_slookup(nullptr, "..%qu %qu~7 %qu", "(5)", output), 1);
  EXPECT_EQ(Dump(output, 3), "5 7 0");
  // A value given in the text skips the default.
  std::memset(output, 0xEE, sizeof output);
  ASSERT_EQ(gti_slookup(nullptr, "..%qu~7,%qu", "1,2", output), 1);
  EXPECT_EQ(Dump(output, 2), "1 2");
  // Outside optional mode a missing value fails.
  EXPECT_EQ(gti_slookup(nullptr, "%qu %qu", "(5)", output), 0);
  // A constant comes from the format; the text is not read for it.
  std::memset(output, 0xEE, sizeof output);
  ASSERT_EQ(gti_slookup(nullptr, "%qu=9 %qu", "4", output), 1);
  EXPECT_EQ(Dump(output, 2), "9 4");
  // A group repeats its body.
  std::memset(output, 0xEE, sizeof output);
  ASSERT_EQ(gti_slookup(nullptr, ".G[3]{%qu}", "1,2,3", output), 1);
  EXPECT_EQ(Dump(output, 3), "1 2 3");
  // Suppressed conversions reserve zeroed room only where the value is missing.
  std::memset(output, 0xEE, sizeof output);
  ASSERT_EQ(gti_slookup(nullptr, "..%qu*%u", "1", output), 1);
  EXPECT_EQ(Dump(output, 5), "1 0 0 0 0");
  EXPECT_EQ(gti_slookup(nullptr, "*%u", "1", output), 0);
  EXPECT_EQ(gti_slookup(nullptr, ".x%u", "1", output), 0);
  // Literal characters must match.
  EXPECT_EQ(gti_slookup(nullptr, "a:%qu", "a:1", output), 1);
  EXPECT_EQ(gti_slookup(nullptr, "a:%qu", "b:1", output), 0);
}

struct ExpressionCase {
  const char* text;
  bool ok;
  std::int32_t value;
};

TEST(GtiParseTest, IntegerExpressions) {
  const ExpressionCase cases[] = {
      {"2**3+1", true, 9},       {"7/0", false, 0},        {"0x1F", true, 31},
      {"(1<2)&&(3>4)", true, 0}, {"(1<2)||(3>4)", true, 1}, {"6&3|8", true, 10},
      {"5^1", true, 4},          {"2*3**2", true, 18},     {"10-2-3", true, 5},
      {"-4+1", true, -3},        {"3<=3", true, 1},        {"3!=3", true, 0},
      {"2**1", true, 2},         {"2**0", true, 2},         {"(1+2", false, 0},
      {"x", false, 0},           {"0x7FFFFFFF+1", true, INT32_MIN},
  };
  for (const ExpressionCase& c : cases) {
    std::int32_t value = 0;
    const char* end = kalvex::gti::gti_parse_int_expression(&value, c.text);
    EXPECT_EQ(end != nullptr, c.ok) << c.text;
    if (c.ok && end != nullptr) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(*end, '\0') << c.text;
    }
  }
}

}  // namespace
