#include "Mendrake/ResourceStringTable.h"

#include <gtest/gtest.h>

#include "Mendrake/CTString.h"

namespace {

std::u16string Text(const CTString& s) { return static_cast<const char16_t*>(s); }

// The slot is process-wide: each test leaves it empty as it found it.
class ResourceStringTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CResourceStringTable::Registered(), nullptr); }
  void TearDown() override { CResourceStringTable::Register(nullptr); }
};

TEST_F(ResourceStringTest, WithoutALoadedTableTheTextIsKept) {
  CTString s("kept");
  EXPECT_FALSE(s.LoadResourceId(1001));
  EXPECT_EQ(Text(s), u"kept");
}

TEST_F(ResourceStringTest, LoadsFromTheRegisteredTable) {
  CResourceStringTable table;
  table.Set(1001, u"Firmware update");
  CResourceStringTable::Register(&table);

  CTString s("old");
  EXPECT_TRUE(s.LoadResourceId(1001));
  EXPECT_EQ(Text(s), u"Firmware update");
}

TEST_F(ResourceStringTest, AMissingIdGivesEmptyTextAndLeavesTheTableAlone) {
  CResourceStringTable table;
  table.Set(1, u"one");
  CResourceStringTable::Register(&table);

  CTString s("old");
  EXPECT_FALSE(s.LoadResourceId(2));
  EXPECT_TRUE(s.IsEmpty());
  // Lookups may come from several threads at once: they never insert.
  EXPECT_FALSE(table.Contains(2));
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_EQ(table.Lookup(2), u"");
}

}  // namespace
