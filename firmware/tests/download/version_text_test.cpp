// The version words of image files and devices, read apart from any library.
#include <gtest/gtest.h>

#include "VersionText.h"

namespace wa = Korvo::Ostrand::BaseComponents::WexbrandAdapter;

namespace {

// For unreadable rows the three part fields are empty fillers that the test does not compare.
struct ParseCase {
  const char* name;
  const char16_t* text;
  bool readable;
  const char16_t* model;
  const char16_t* major;
  const char16_t* minor;
};

// The version is the last word of the second line, or of the only line. Its split needs two points
// five places apart: in M.1.2345.67_89 the points at 1 and 3 are too close, those at 3 and 8 fit,
// so the model is M.1 and the major 2345. A.12.123456 has no such pair. A trailing blank leaves an
// empty last word, which is unreadable.
const ParseCase kParseCases[] = {
    {"plain_word", u"Firmware image\nVersion A_B.1234.12_34", true, u"A_B", u"1234", u"12_34"},
    {"minor_without_underscore_third", u"Firmware image\nVersion A_B.1234.x12_3y", true, u"A_B", u"1234", u"12_3y"},
    {"one_line_text", u"A_B.1234.12_34", true, u"A_B", u"1234", u"12_34"},
    {"crlf_line_breaks", u"Image\r\nVersion A_B.1234.12_34\r\nBuilt 2026", true, u"A_B", u"1234", u"12_34"},
    {"points_too_close_first", u"x\nM.1.2345.67_89", true, u"M.1", u"2345", u"67_89"},
    {"short_minor_kept", u"x\nA_B.1234.1", true, u"A_B", u"1234", u"1"},
    {"no_second_line_word", u"Firmware image\n", false, u"", u"", u""},
    {"trailing_blank", u"Firmware image\nVersion A_B.1234.12_34 ", false, u"", u"", u""},
    {"no_point", u"x\nA_B1234", false, u"", u"", u""},
    {"no_pair_five_apart", u"x\nA.12.123456", false, u"", u"", u""},
    {"empty", u"", false, u"", u"", u""},
};

class ParseVersionTextTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersionTextTable, SplitsTheVersionWord) {
  const ParseCase& c = GetParam();
  const auto parts = wa::ParseVersionText(std::u16string_view(c.text));
  ASSERT_EQ(parts.has_value(), c.readable);
  // Unreadable rows end here, because the lines below dereference the optional.
  if (!c.readable) return;
  EXPECT_EQ(parts->model, c.model);
  EXPECT_EQ(parts->major, c.major);
  EXPECT_EQ(parts->minor, c.minor);
}

INSTANTIATE_TEST_SUITE_P(Words, ParseVersionTextTable, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TagCase {
  const char* name;
  const char16_t* text;
  const char16_t* tag;  // null: no tag
};

// Blanks around the first line are trimmed before its words are counted, so the padded row still
// gives TAG7. A blank first line gives no tag, even when the second line would have one.
const TagCase kTagCases[] = {
    {"second_to_last_word", u"Image of OPERATOR_X release\nmore", u"OPERATOR_X"},
    {"blanks_trimmed", u"   Image TAG7 end   \n", u"TAG7"},
    {"two_words", u"TAG9 end", u"TAG9"},
    {"one_word", u"TAG", nullptr},
    {"blank_line", u"   \nImage TAG end", nullptr},
    {"empty", u"", nullptr},
};

class ExtractVersionTagTable : public ::testing::TestWithParam<TagCase> {};

TEST_P(ExtractVersionTagTable, TakesTheSecondToLastWordOfTheFirstLine) {
  const TagCase& c = GetParam();
  const auto tag = wa::ExtractVersionTag(c.text);
  // A null in the table means an empty optional, which is different from a tag with empty text.
  if (c.tag == nullptr) {
    EXPECT_FALSE(tag.has_value());
  } else {
    // This has to be an ASSERT, since the next line reads the value.
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(*tag, c.tag);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, ExtractVersionTagTable, ::testing::ValuesIn(kTagCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseVersionText, ReadsUtf8FromTheLibrary) {
  // The bytes C3 A9 are one character in UTF-8 and must arrive as the single unit 00E9. A hex
  // escape runs on as long as hex digits follow, so the newline and the underscore after the
  // escapes also end them.
  const auto parts = wa::ParseVersionText(std::string_view("Image \xC3\xA9\nv \xC3\xA9_B.1234.12_34"));
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->model, u"\u00E9_B");
}

}  // namespace
