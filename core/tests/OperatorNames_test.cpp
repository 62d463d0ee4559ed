#include <gtest/gtest.h>

#include <string>

#include "Mendrake/CMobileCodeLookupTable.h"
#include "Mendrake/Parvell.h"
#include "testing/source_folder.h"
#include "testing/stand_in_root.h"

namespace {

using Korvo::Ostrand::Interfaces::Mendrake::CMobileCodeLookupTable;

std::u16string Text(const CTString& text) { return static_cast<std::u16string>(text); }

// The facade reads the table installed beside the test program (a copy of the sample table).
TEST(OperatorNamesTest, OperatorNamesFromTheInstalledTable) {
  struct Case {
    const char16_t* mcc;
    const char16_t* mnc;
    const char16_t* name;
  };
  const Case cases[] = {
      {u"000", u"000", u"Generic"},
      {u"262", u"02", u"Vodafone"},
      {u"310", u"410", u"AT&T"},
      {u"262", u"99", u"Operator - Germany"},        // a country's unlisted network
      {u"310", u"999", u"Operator - United States"},  // only the first carrier list counts
      {u"310", u"120", u"Operator - United States"},  // a carrier without a name is not listed
      {u"208", u"01", u""},                           // a country without carriers is not in the table
      {u"214", u"01", u""},                           // nor one whose carriers are all incomplete
      {u"999", u"01", u""},
      {u"26", u"2", u"Operator - Germany"},  // no MCC "26"; the country comes from the id "262"
      {u"26", u"01", u""},                    // "260" is no country
      {u"2621", u"01", u""},
      {u"262", u"", u""},
      {u"", u"01", u""},
      {u"262", u"0102", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << CTString(c.mcc).operator std::string() << "/"
                                    << CTString(c.mnc).operator std::string());
    EXPECT_EQ(Text(Parvell::GetNetworkOperatorName(c.mcc, c.mnc)), c.name);
  }
}

TEST(OperatorNamesTest, CountriesAndTheGenericProvider) {
  struct Case {
    const char16_t* providerId;
    const char16_t* country;
  };
  for (const Case c : {Case{u"26201", u"Germany"}, Case{u"310410", u"United States"}, Case{u"234", u"United Kingdom"},
                       Case{u"99901", u""}, Case{u"", u""}, Case{u"20801", u""}}) {
    EXPECT_EQ(Text(Parvell::GetProviderCountryFromProviderId(c.providerId)), c.country);
  }
  EXPECT_EQ(Text(Parvell::GetGenericProviderID()), u"000000");
  EXPECT_TRUE(Parvell::IsProviderIDGeneric(u"000", u"000"));
  EXPECT_FALSE(Parvell::IsProviderIDGeneric(u"000", u"00"));
  EXPECT_FALSE(Parvell::IsProviderIDGeneric(u"262", u"000"));
}

TEST(OperatorNamesTest, TheTableKeepsOnlyCompleteCountries) {
  CMobileCodeLookupTable table(CTString((korvo::testing::SourceFolder() / "core" / "data" / "Data" / "MCC-MNC_LookupTable.xml").string()));
  ASSERT_TRUE(table.CreateCountryListFromXMLFile());
  std::u16string codes;
  for (const auto& country : table.Countries()) {
    codes += country.mcc + u" ";
  }
  EXPECT_EQ(codes, u"262 310 234 ");
  ASSERT_NE(table.FindCountry(u"310"), nullptr);
  EXPECT_EQ(table.FindCountry(u"310")->carriers.size(), 2u);

  korvo::testing::ScopedTempFolder folder;
  CMobileCodeLookupTable missing(CTString(folder.File("none.xml")));
  EXPECT_FALSE(missing.CreateCountryListFromXMLFile());
  EXPECT_EQ(missing.FindCountry(u"262"), nullptr);
}

}  // namespace
