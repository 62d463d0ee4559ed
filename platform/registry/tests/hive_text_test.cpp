#include "platform/registry/hive.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::registry {
namespace {

HiveValue Dword(std::u16string name, BYTE low) { return HiveValue{std::move(name), 4, {low, 0, 0, 0}}; }

// A hive as a writer replaced it whole, then records appended as writers add to it.
struct GrownText {
  std::string whole;
  std::string records;
};

GrownText SampleText() {
  Hive hive;
  HiveKey* key = nullptr;
  hive.CreateKey(u"Software\\Korvo\\Ostrand", &key);
  key->SetValue(Dword(u"CurrentSIM", 1));
  key->SetValue(HiveValue{u"Name", 1, {'a', 0, 0, 0}});
  GrownText text{hive.Serialize(), {}};
  text.records += ValueRecord(u"Software\\Korvo\\Ostrand", Dword(u"currentsim", 2));  // replaces
  text.records += KeyRecord(u"Software\\Korvo\\Ostrand\\Child [1]");
  text.records += ValueRecord(u"Software\\Korvo\\Ostrand\\Child [1]", HiveValue{u"a=b\n", 3, {0xFF}});
  return text;
}

std::string ParsedForm(std::string_view text) {
  const std::optional<Hive> hive = Hive::Parse(text);
  return hive ? hive->Serialize() : "<not a hive>";
}

TEST(HiveTextTest, AppendedRecordsReadLikeTheHiveWrittenWhole) {
  const GrownText text = SampleText();
  const std::optional<Hive> grown = Hive::Parse(text.whole + text.records);
  ASSERT_TRUE(grown);
  const HiveKey* key = grown->FindKey(u"SOFTWARE\\korvo\\ostrand");
  ASSERT_NE(key, nullptr);
  // The name keeps the spelling it was first written with, the value is the later one.
  ASSERT_NE(key->FindValue(u"CurrentSIM"), nullptr);
  EXPECT_EQ(key->FindValue(u"CurrentSIM")->name, u"CurrentSIM");
  EXPECT_EQ(key->FindValue(u"CurrentSIM")->data, (std::vector<BYTE>{2, 0, 0, 0}));
  const HiveKey* child = grown->FindKey(u"Software\\Korvo\\Ostrand\\Child [1]");
  ASSERT_NE(child, nullptr);
  ASSERT_NE(child->FindValue(u"A=B\n"), nullptr);
  // Written whole again it is the same hive, with no record left over.
  const std::string rewritten = grown->Serialize();
  EXPECT_LT(rewritten.size(), (text.whole + text.records).size());
  EXPECT_EQ(ParsedForm(rewritten), rewritten);
}

TEST(HiveTextTest, ReadingOnFromAnyCutReadsTheSameHive) {
  const GrownText sample = SampleText();
  const std::string text = sample.whole + sample.records;
  const std::string expected = ParsedForm(text);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Hive hive;
    HiveTextPosition position;
    ASSERT_TRUE(ReadHiveText(hive, position, std::string_view(text).substr(0, cut))) << cut;
    // Only whole lines were taken: the rest is read again from where the reading stopped.
    ASSERT_LE(position.consumed, cut);
    ASSERT_TRUE(position.consumed == 0 || text[position.consumed - 1] == '\n') << cut;
    ASSERT_TRUE(ReadHiveText(hive, position, std::string_view(text).substr(position.consumed))) << cut;
    EXPECT_EQ(position.consumed, text.size());
    EXPECT_EQ(hive.Serialize(), expected) << "cut at " << cut;
  }
}

TEST(HiveTextTest, ATornLastRecordIsLeftOutAndNothingBeforeIt) {
  const GrownText sample = SampleText();
  const std::string before = sample.whole + sample.records;
  const std::string record = ValueRecord(u"Software\\Korvo\\Ostrand", Dword(u"CurrentSIM", 9));
  const std::string expectedBefore = ParsedForm(before);
  // Cut anywhere short of its end of line, the record is as if never written.
  for (std::size_t kept = 0; kept < record.size(); ++kept) {
    EXPECT_EQ(ParsedForm(before + record.substr(0, kept)), expectedBefore) << "kept " << kept;
  }
  EXPECT_NE(ParsedForm(before + record), expectedBefore);
}

TEST(HiveTextTest, WhatIsNotHiveTextIsRefused) {
  const GrownText sample = SampleText();
  struct Case {
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {"", "empty"},
      {"korvo registry hive 1", "a header not yet whole"},
      {"korvo registry hive 2\n", "another header"},
      {"korvo registry hive 1\nName=dword:1\n", "a value before any key"},
      {sample.whole + "[Software\n", "an unclosed key"},
      {sample.whole + "[Software]\nName=dword:x1\n", "a bad number"},
      {sample.whole + "[Software]\nName=hex(3):0g\n", "a bad byte"},
      {sample.whole + "[Software]\nName=%4\n", "a bad escape"},
      {sample.whole + "[Software]\nName\n", "no equals sign"},
  };
  for (const Case& test : cases) {
    EXPECT_FALSE(Hive::Parse(test.text)) << test.why;
  }
}

TEST(HiveTextTest, RepeatedKeysAndReplacedValuesCountAsRedundant) {
  const GrownText sample = SampleText();
  Hive hive;
  HiveTextPosition position;
  ASSERT_TRUE(ReadHiveText(hive, position, sample.whole));
  EXPECT_EQ(position.redundant, 0u);  // a hive written whole holds nothing to drop

  const std::string added = ValueRecord(u"Software\\Korvo\\Ostrand", Dword(u"New", 1));
  ASSERT_TRUE(ReadHiveText(hive, position, added));
  EXPECT_EQ(position.redundant, added.find('\n') + 1);  // the key named again

  const std::size_t before = position.redundant;
  const std::string replaced = ValueRecord(u"Software\\Korvo\\Ostrand", Dword(u"NEW", 2));
  ASSERT_TRUE(ReadHiveText(hive, position, replaced));
  EXPECT_EQ(position.redundant - before, replaced.size());  // the key and the value both
}

TEST(HiveTextTest, TheEndOfAWholeTextIsWhereRecordsAreReadOn) {
  const GrownText sample = SampleText();
  const std::optional<Hive> parsed = Hive::Parse(sample.whole);
  ASSERT_TRUE(parsed);
  Hive hive = *parsed;
  HiveTextPosition end;
  const std::string text = hive.Serialize(&end);
  EXPECT_EQ(end.consumed, text.size());
  EXPECT_EQ(end.redundant, 0u);
  // A value line with no key of its own belongs to the last key of the text, as a whole read has it.
  const std::string bare = "Tail=dword:5\n";
  ASSERT_TRUE(ReadHiveText(hive, end, bare));
  EXPECT_EQ(hive.Serialize(), ParsedForm(text + bare));
}

}  // namespace
}  // namespace platform::registry
