// Item order by memory class and the overall percentage from the items' reports.
#include <gtest/gtest.h>

#include <vector>

#include "MemoryClasses.h"
#include "ProgressMeter.h"

namespace wa = Korvo::Ostrand::BaseComponents::WexbrandAdapter;

namespace {

// The download code decides the order of sending, not the class number: Bootcore(PSI), Bootcore,
// Code and Cust have 1, 2, 4 and 10. Binary has a code but is neither flash nor customisation, so
// it is not sent.
TEST(MemoryClasses, BootCodeComesFirstCustomisationLastAndUnknownClassesAreNotUsed) {
  struct Row {
    int number;
    const char* name;
    int code;
    bool flash;
    bool customization;
  };
  // The numbers 6, 3 and -1 all give the same "Not Used" entry with code 255, so a lookup has an
  // answer for gaps and negative numbers too.
  const Row rows[] = {{1, "Bootcore(PSI)", 1, true, false}, {2, "Bootcore", 2, true, false}, {0, "Binary", 3, false, false},
                      {4, "Code", 4, true, false},          {5, "Cust", 10, false, true},     {6, "Not Used", 255, false, false},
                      {3, "Not Used", 255, false, false},   {-1, "Not Used", 255, false, false}};
  for (const Row& row : rows) {
    const wa::MemoryClass& found = wa::FindMemoryClass(row.number);
    EXPECT_STREQ(found.name, row.name) << row.number;
    EXPECT_EQ(found.downloadCode, row.code) << row.number;
    EXPECT_EQ(wa::IsFlashClass(row.number), row.flash) << row.number;
    EXPECT_EQ(wa::IsCustomizationClass(row.number), row.customization) << row.number;
  }
}

struct Report {
  int item;  // index into the item's bars
  const char* percent;
};

struct ProgressCase {
  const char* name;
  // An item's bars are its weight: with {1, 3} the first item is worth 25 percent and the second
  // 75.
  std::vector<int> bars;
  std::vector<Report> reports;
  // The overall percentage expected after each report, so it has as many entries as there are
  // reports.
  std::vector<int> totals;
};

// The totals fit one rule: a report adds its rise over the previous report, weighted by the item,
// and a fall adds nothing. In "second_item_first_report_ten", 10 after 100 is a fall and the total
// stays 25; the rise from 10 to 100 then adds 90 * 3 / 4 = 67.5, which gives 92. In
// "not_a_number_is_zero", 50 plus a rise of 70 would be 120 and is held at 100.
const ProgressCase kProgressCases[] = {
    {"first_item_whole", {1, 3}, {{0, "100"}}, {25}},
    {"second_item_from_zero", {1, 3}, {{0, "100"}, {1, "0"}, {1, "100"}}, {25, 25, 100}},
    {"second_item_first_report_ten", {1, 3}, {{0, "100"}, {1, "10"}, {1, "100"}}, {25, 25, 92}},
    {"one_item_steps", {2}, {{0, "0"}, {0, "33"}, {0, "66"}, {0, "100"}}, {0, 33, 66, 100}},
    {"falling_report_adds_nothing", {1}, {{0, "60"}, {0, "40"}, {0, "80"}}, {60, 60, 100}},
    {"not_a_number_is_zero", {1}, {{0, "50"}, {0, "abc"}, {0, "70"}}, {50, 50, 100}},
    // Texts beyond 0..100 count as the nearest bound; the total never leaves 0..100.
    {"beyond_the_range", {1, 1}, {{0, "99999999999999999999"}, {0, "-5"}, {1, "150"}, {1, "-2147483648"}},
     {50, 50, 100, 100}},
    {"below_zero_first", {1}, {{0, "-5"}, {0, "40"}}, {0, 40}},
};

class ProgressTable : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTable, WeighsEachItemByItsProgressBars) {
  const ProgressCase& c = GetParam();
  wa::ProgressMeter meter;
  int total = 0;
  for (int bars : c.bars) total += bars;
  meter.SetTotalWeight(total);
  std::vector<int> totals;
  for (const Report& report : c.reports) {
    // Repeated before every report, even for the same item. That must not restart the item:
    // "one_item_steps" goes on from 33 to 66.
    meter.SetCurrentItem(c.bars[static_cast<std::size_t>(report.item)]);
    const auto percent = meter.OnProgress(report.percent);
    // Stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(percent.has_value());
    totals.push_back(*percent);
  }
  EXPECT_EQ(totals, c.totals);
}

INSTANTIATE_TEST_SUITE_P(Reports, ProgressTable, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressMeter, ReportsWithoutACurrentItemAreIgnored) {
  wa::ProgressMeter meter;
  meter.SetTotalWeight(1);
  EXPECT_FALSE(meter.OnProgress("50").has_value()) << "before the first item";
  meter.SetCurrentItem(1);
  EXPECT_EQ(meter.OnProgress("50"), 50);
  // An empty value takes the current item away, so a late report gives no percentage instead of
  // moving the total of 50.
  meter.SetCurrentItem(std::nullopt);
  EXPECT_FALSE(meter.OnProgress("90").has_value()) << "after the items were freed";
  EXPECT_FALSE(meter.OnProgress(nullptr).has_value());
}

}  // namespace
