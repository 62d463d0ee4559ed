/*
 * Checks the profile rules on strings alone, without files or locks. ParseProfile splits a text
 * into lines, and FindValue, SectionNames and KeyNames answer from those lines. WithEntry,
 * WithoutEntry and WithoutSection take a whole text and give back the edited one. The tables hold
 * one rule per row, and the edit tests compare complete texts, so a byte changed outside the
 * edited part fails them.
 */
#include "platform/ini/profile_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::ini {
namespace {

struct ReadCase {
  const char* rule;
  const char* text;
  const char* section;
  const char* key;
  // nullopt means that the key was not found, which is different from an empty string, the value
  // of "k=".
  std::optional<std::string> expected;  // as a read hands it out (quotes dropped)
};

// Blanks are trimmed outside the quotes before one matching pair is dropped, so "\" v \"" keeps
// its inner blanks. Only the first section of a name is searched: a key that stands in another
// section is not found.
const ReadCase kReadCases[] = {
    {"plain entry", "[a]\r\nk=v\r\n", "a", "k", "v"},
    {"section and key ignore case", "[LogDialogConfig]\nBpLogIsRunning=1\n", "logdialogconfig", "BPLOGISRUNNING",
     "1"},
    {"blanks around key and value", "[a]\n  k \t=  v w \t\n", "a", "k", "v w"},
    {"blanks inside the brackets", "[ a ]\nk=v\n", "a", "k", "v"},
    {"double quotes dropped", "[a]\nk=\" v \"\n", "a", "k", " v "},
    {"single quotes dropped", "[a]\nk='v'\n", "a", "k", "v"},
    {"unmatched quotes kept", "[a]\nk=\"v'\n", "a", "k", "\"v'"},
    {"a lone quote kept", "[a]\nk=\"\n", "a", "k", "\""},
    {"first = splits", "[a]\nk=x=y\n", "a", "k", "x=y"},
    {"empty value", "[a]\nk=\n", "a", "k", ""},
    {"first section wins", "[a]\nk=1\n[A]\nk=2\n", "a", "k", "1"},
    {"first key wins", "[a]\nk=1\nK=2\n", "a", "k", "1"},
    {"key of another section", "[a]\nx=1\n[b]\nk=2\n", "a", "k", std::nullopt},
    {"missing section", "[a]\nk=1\n", "b", "k", std::nullopt},
    {"entry before any section", "k=1\n[a]\n", "a", "k", std::nullopt},
    {"comment is no entry", "[a]\n;k=1\n", "a", "k", std::nullopt},
    {"line without = is no entry", "[a]\nk\n", "a", "k", std::nullopt},
    {"header without ]", "[a\nk=1\n", "a", "k", "1"},
    {"text after ] ignored", "[a] trailing\nk=1\n", "a", "k", "1"},
    {"last line without break", "[a]\nk=1", "a", "k", "1"},
    {"byte-order mark skipped", "\xEF\xBB\xBF[a]\nk=1\n", "a", "k", "1"},
    {"UTF-8 value", "[a]\nk=\xC3\xA9t\xC3\xA9\n", "a", "k", "\xC3\xA9t\xC3\xA9"},
    {"empty file", "", "a", "k", std::nullopt},
};

TEST(ProfileText, ReadRules) {
  for (const ReadCase& test : kReadCases) {
    const auto lines = ParseProfile(test.text);
    // FindValue hands out the value with its quotes, and Unquoted drops them as a separate step,
    // so the two are combined here to get what a reader sees.
    const std::optional<std::string_view> raw = FindValue(lines, test.section, test.key);
    const std::optional<std::string> got = raw ? std::optional<std::string>(std::string(Unquoted(*raw))) : std::nullopt;
    EXPECT_EQ(got, test.expected) << test.rule;
  }
}

TEST(ProfileText, ListsSectionsOnceAndKeysOfTheFirstMatch) {
  const auto lines = ParseProfile("[one]\na=1\n;c=3\nb=2\n[Two]\n[ONE]\nz=9\n");
  // [ONE] repeats [one] in another case, so it is not listed again and the first spelling stays.
  ASSERT_EQ(SectionNames(lines), (std::vector<std::string_view>{"one", "Two"}));
  // The keys come from the first match only: z belongs to the repeated section and the commented c
  // is no entry.
  EXPECT_EQ(KeyNames(lines, "ONE"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_TRUE(KeyNames(lines, "three").empty());
}

struct EditCase {
  const char* rule;
  const char* before;
  const char* after;
};

// Writing "k=new" into section [s]: every byte outside the written line stays as it was.
const EditCase kWriteCases[] = {
    {"new file", "", "[s]\r\nk=new\r\n"},
    {"replaced in place, other lines kept", "; top\r\n[s]\r\n x = 1 ;\r\nk = old \r\n[t]\r\nk=old\r\n",
     "; top\r\n[s]\r\n x = 1 ;\r\nk=new\r\n[t]\r\nk=old\r\n"},
    {"key case as written by the caller", "[S]\nK=old\n", "[S]\nk=new\n"},
    {"added after the section's last line, blank lines kept before the next",
     "[s]\na=1\n\n\n[t]\nb=2\n", "[s]\na=1\nk=new\n\n\n[t]\nb=2\n"},
    {"added under a bare header", "[s]\n[t]\n", "[s]\nk=new\n[t]\n"},
    {"added to a last line without break", "[s]\na=1", "[s]\na=1\nk=new\n"},
    {"section appended, file's own line break", "[t]\nb=2\n", "[t]\nb=2\n[s]\nk=new\n"},
    {"section appended after a last line without break", "[t]\r\nb=2", "[t]\r\nb=2\r\n[s]\r\nk=new\r\n"},
    {"byte-order mark kept", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "\xEF\xBB\xBF[s]\r\nk=new\r\n"},
    {"first of duplicate sections changed", "[s]\nk=1\n[s]\nk=2\n", "[s]\nk=new\n[s]\nk=2\n"},
};

TEST(ProfileText, WriteRules) {
  for (const EditCase& test : kWriteCases) {
    // Each row makes the same edit, so the rows differ only in the text they start from.
    EXPECT_EQ(WithEntry(test.before, "s", "k", "new"), test.after) << test.rule;
  }
}

TEST(ProfileText, DeletesAnEntryOrASectionAndNothingElse) {
  const std::string text = "[s]\r\na=1\r\nk=2\r\n\r\n[t]\r\nk=3\r\n";
  // Only the entry's own line goes, and the blank line before [t] stays.
  EXPECT_EQ(WithoutEntry(text, "S", "K"), "[s]\r\na=1\r\n\r\n[t]\r\nk=3\r\n");
  // When there is nothing to delete, the text comes back byte for byte.
  EXPECT_EQ(WithoutEntry(text, "s", "missing"), text);
  EXPECT_EQ(WithoutEntry(text, "missing", "k"), text);
  // A section reaches up to the next header, so the blank line in front of [t] goes with [s].
  // Deleting [t] below leaves that line in place.
  EXPECT_EQ(WithoutSection(text, "s"), "[t]\r\nk=3\r\n");
  EXPECT_EQ(WithoutSection(text, "T"), "[s]\r\na=1\r\nk=2\r\n\r\n");
  EXPECT_EQ(WithoutSection(text, "missing"), text);
}

TEST(ProfileText, LineOffsetsCoverEveryByte) {
  const std::string text = "\xEF\xBB\xBF[a]\r\nk=1\nlast";
  const auto lines = ParseProfile(text);
  ASSERT_EQ(lines.size(), 3u);
  // The byte-order mark takes offsets 0 to 2 and belongs to no line. "[a]" then runs from 3 to 6,
  // its break ends at 8, "k=1" ends at 11 with the next line at 12, and "last" ends at 16, the
  // size of the text.
  EXPECT_EQ(lines[0].begin, 3u);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // With no gap or overlap between lines, a text can be cut at these offsets and joined again
    // without losing a byte.
    EXPECT_EQ(lines[i].next, lines[i + 1].begin);
  }
  EXPECT_EQ(lines[0].end, 6u);  // before "\r\n"
  EXPECT_EQ(lines.back().next, text.size());
}

}  // namespace
}  // namespace platform::ini
