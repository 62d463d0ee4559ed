// Two version texts compared, with module compatibility enforced and not.
#include <gtest/gtest.h>

#include "VersionCompare.h"

namespace wa = Korvo::Ostrand::BaseComponents::WexbrandAdapter;

namespace {

struct CompareCase {
  const char* name;
  const char* left;
  const char* right;
  int enforced;
  int notEnforced;
};

const CompareCase kCompareCases[] = {
    {"same_version", "KM7360_ABCDEH1.1234.12_34", "Version\nKM7360_ABCDEH1.1234.12_34", 0, 0},
    {"minor_older", "A_B.1234.12_34", "A_B.1234.12_35", -1, -1},
    {"major_newer", "A_B.1235.12_34", "A_B.1234.99_99", 1, 1},
    {"minor_after_shifted_start", "A_B.1234.x12_3y", "A_B.1234.12_3x", 1, 1},
    {"left_unreadable", "A_B", "A_B.1234.12_34", 100, 100},
    {"right_unreadable", "A_B.1234.12_34", "", 100, 100},
    {"other_module", "KM7160_ABCDEH1.1234.12_34", "KM7360_ABCDEH1.1234.12_34", -100, 0},
    {"other_hardware", "KM7360_ABCDEH2.1234.12_34", "KM7360_ABCDEH1.1234.12_33", -100, 1},
    {"models_without_module_split", "KM7160.1234.12_34", "KM7360.1234.12_35", -1, -1},
};

class CompareVersionStringsTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareVersionStringsTable, GivesNewerOlderSameUnreadableOrOtherModel) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(wa::CompareVersionStrings(c.left, c.right, true), c.enforced);
  EXPECT_EQ(wa::CompareVersionStrings(c.left, c.right, false), c.notEnforced);
}

INSTANTIATE_TEST_SUITE_P(Texts, CompareVersionStringsTable, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
