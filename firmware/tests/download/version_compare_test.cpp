// Two version texts compared, with module compatibility enforced and not.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VersionCompare.h"

namespace wa = Korvo::Ostrand::BaseComponents::WexbrandAdapter;

namespace {

// One pair of texts with the result expected when the compatibility check is on and when it is
// off. In the rows 0 means equal, 1 that the left is newer, -1 that it is older, 100 that a side
// cannot be read, and -100 that the enforced check does not take the models for the same.
struct CompareCase {
  const char* name;
  const char* left;
  const char* right;
  int enforced;
  int notEnforced;
};

// The major part decides before the minor: 1235.12_34 beats 1234.99_99. A six-character minor
// loses its first character, so x12_3y is compared as 12_3y and is newer than 12_3x. An unreadable
// side gives 100 in both columns, so enforcement does not change that result. Where the columns
// differ, the right one shows what the numbers alone say: H2 with 12_34 against H1 with 12_33
// gives -100 enforced and 1 otherwise.
const CompareCase kCompareCases[] = {
    {"same_version", "KM7360_ABCDEH1.1234.12_34", "Version\nKM7360_ABCDEH1.1234.12_34", 0, 0},
    {"minor_older", "A_B.1234.12_34", "A_B.1234.12_35", -1, -1},
    {"major_newer", "A_B.1235.12_34", "A_B.1234.99_99", 1, 1},
    {"minor_after_shifted_start", "A_B.1234.x12_3y", "A_B.1234.12_3x", 1, 1},
    {"left_unreadable", "A_B", "A_B.1234.12_34", 100, 100},
    {"right_unreadable", "A_B.1234.12_34", "", 100, 100},
    {"other_module", "KM7160_ABCDEH1.1234.12_34", "KM7360_ABCDEH1.1234.12_34", -100, 0},
    {"other_hardware", "KM7360_ABCDEH2.1234.12_34", "KM7360_ABCDEH1.1234.12_33", -100, 1},
    // A check that is enforced never takes models it cannot tell apart for the same.
    {"models_without_module_split", "KM7160.1234.12_34", "KM7360.1234.12_35", -100, -1},
    {"one_model_without_module_split", "KM7360_ABCDEH1.1234.12_34", "KM7560.1234.12_35", -100, -1},
    {"same_model_without_module_split", "XYZ.1234.12_34", "XYZ.1234.12_35", -1, -1},
    {"hardware_cut_short", "KM7360_A.1234.12_34", "KM7360_B.1234.12_35", -100, -1},
};

class CompareVersionStringsTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareVersionStringsTable, GivesNewerOlderSameUnreadableOrOtherModel) {
  const CompareCase& c = GetParam();
  // The same pair goes through both modes, so a difference between the two results comes from the
  // flag alone.
  EXPECT_EQ(wa::CompareVersionStrings(c.left, c.right, true), c.enforced);
  EXPECT_EQ(wa::CompareVersionStrings(c.left, c.right, false), c.notEnforced);
}

INSTANTIATE_TEST_SUITE_P(Texts, CompareVersionStringsTable, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The device text and the image text are passed in that order, and swapping them would swap the
// models named in the refusal.
struct ModelCase {
  const char* name;
  const char* device;
  const char* image;
  const char* why;  // null: the image may go on
};

// The guard of the unchecked update: only an image of the device's own model goes on; a model
// that cannot be read, or cannot be told to be the same, is refused and named.
const ModelCase kModelCases[] = {
    {"same_model", "KM7360_ABCDEH1.1234.12_34", "Version\nKM7360_ABCDEH1.1234.12_35", nullptr},
    {"same_module_and_hardware", "KM7360_ABCDEH1.1234.12_34", "KM7360_ZZZZZH1.1234.12_35", nullptr},
    {"same_text_without_split", "XYZ.1234.12_34", "XYZ.1234.12_35", nullptr},
    {"other_module", "KM7360_ABCDEH1.1234.12_34", "KM7560_ABCDEH1.1234.12_36",
     "the image is for model KM7560_ABCDEH1, the modem is model KM7360_ABCDEH1"},
    {"image_without_split", "KM7360_ABCDEH1.1234.12_34", "Modem firmware\nVersion KM7560.1234.12_36\nBuilt",
     "the image is for model KM7560, the modem is model KM7360_ABCDEH1"},
    {"other_text_without_split", "KM7560.1234.12_36", "XYZ.1234.12_36",
     "the image is for model XYZ, the modem is model KM7560"},
    {"image_version_unreadable", "KM7360_ABCDEH1.1234.12_34", "Modem firmware\nVersion garbage\nBuilt",
     "the image's model cannot be read from its version \"garbage\""},
    {"no_image_version", "KM7360_ABCDEH1.1234.12_34", "",
     "the image's version cannot be read: there is no version text"},
    {"device_unreadable", "Version garbage", "KM7360_ABCDEH1.1234.12_35",
     "the modem's model cannot be read from its firmware \"garbage\""},
};

class WhyNotForThisModelTable : public ::testing::TestWithParam<ModelCase> {};

TEST_P(WhyNotForThisModelTable, RefusesWhatIsNotTheDevicesModelOrCannotBeRead) {
  const ModelCase& c = GetParam();
  const std::optional<std::string> why = wa::WhyNotForThisModel(c.device, c.image);
  if (c.why == nullptr) {
    // The message is evaluated only when the expectation fails, which is when there is a text to
    // print; an empty optional is not dereferenced here.
    EXPECT_FALSE(why.has_value()) << *why;
  } else {
    EXPECT_EQ(why.value_or("(taken)"), c.why);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, WhyNotForThisModelTable, ::testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
