/*
 * Checks the in-memory table of firmware images: how rows are added, hidden, replaced, listed and
 * removed. A row ties an image file in a package folder to one network, so a file can have several
 * rows. The tests add rows through the fixture, read them back as text in list order, and compare
 * the paths that AddEntry and RemoveEntry return. Those paths tell the caller which file has lost
 * its last row.
 */
#include "table/CFirmwareTable.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

std::string Text(CTString text) { return static_cast<std::string>(text); }

// "file|model|mcc|mnc|version" per listed row, in list order.
std::vector<std::string> Rows(const std::deque<FLS_IMAGE_LOCATION>& list) {
  std::vector<std::string> rows;
  for (const FLS_IMAGE_LOCATION& row : list) {
    const FLS_IMAGE& image = *row.m_pImage;
    rows.push_back(Text(row.m_Location) + "|" + Text(image.m_Model) + "|" + Text(image.m_MCC) + "|" +
                   Text(image.m_MNC) + "|" + Text(image.m_Version));
  }
  return rows;
}

class FirmwareTableTest : public ::testing::Test {
 protected:
  // Tag and operator are the same for all rows, so rows differ only by folder, file, network,
  // version and model.
  CTString Add(const char* folder, const char* file, const char* mcc, const char* mnc, const char* version,
               const char* model = "KM7360") {
    return table.AddEntry(folder, file, model, mcc, mnc, version, "Tag", "Operator");
  }
  std::vector<std::string> Installed() {
    std::deque<FLS_IMAGE_LOCATION> list;
    // Two empty texts ask for no particular model or network.
    table.GetFirmwareFiles(&list, CTString(), CTString(), false, true);
    return Rows(list);
  }
  std::vector<std::string> ForDevice(const char* plmn) {
    std::deque<FLS_IMAGE_LOCATION> list;
    table.GetFirmwareFilesForDevice("KM7360", plmn, &list);
    return Rows(list);
  }

  // The name is the first component of each listed location, as in R\ParvellInstalled\pkg\a.fls.
  CFirmwareTable table{"R"};
};

TEST_F(FirmwareTableTest, PackageImagesAreKeyedByPackageFolderAndListedInFileThenImageOrder) {
  // Added in reverse on purpose: the list must come out by file, and within one file by network,
  // whatever the order of adding. The PreInstalled row does not appear in this list.
  Add("pkgB", "b.fls", "262", "02", "1234.00002");
  Add("pkgA", "a.fls", "262", "03", "1234.00001");
  Add("pkgA", "a.fls", "262", "01", "1234.00001");
  Add("PreInstalled", "p.fls", "262", "01", "1234.00000");
  EXPECT_EQ(Installed(), (std::vector<std::string>{
                             "R\\ParvellInstalled\\pkgA\\a.fls|KM7360|262|01|1234.00001",
                             "R\\ParvellInstalled\\pkgA\\a.fls|KM7360|262|03|1234.00001",
                             "R\\ParvellInstalled\\pkgB\\b.fls|KM7360|262|02|1234.00002",
                         }));
}

TEST_F(FirmwareTableTest, TheSameRowListedTwiceIsAddedOnce) {
  EXPECT_EQ(Text(Add("pkg", "a.fls", "262", "01", "1234.00001")), "");
  // An empty result means no file lost its last row; adding the same row again also gives that and
  // leaves one row.
  EXPECT_EQ(Text(Add("pkg", "a.fls", "262", "01", "1234.00001")), "");
  EXPECT_EQ(Installed().size(), 1u);
}

TEST_F(FirmwareTableTest, AUserImageHidesAnEqualPreInstalledOneUntilItIsRemoved) {
  Add("PreInstalled", "p.fls", "262", "01", "1234.00001");
  EXPECT_EQ(Text(Add("pkg", "u.fls", "262", "01", "1234.00001")), "");
  // Both images are equal in network, model and version, so the device sees just the one from the
  // user's package.
  EXPECT_EQ(ForDevice("26201"), (std::vector<std::string>{"R\\ParvellInstalled\\pkg\\u.fls|KM7360|262|01|1234.00001"}));
  EXPECT_TRUE(table.HasVisibleImage("KM7360", "1234.00001"));

  // Equal in its values but not the table's own object, so removal has to match by content.
  FLS_IMAGE image("262", "01", "KM7360", "1234.00001", "Tag", "Operator");
  EXPECT_EQ(Text(table.RemoveEntry("R\\ParvellInstalled\\pkg\\u.fls", &image)), "pkg\\u.fls");
  // The pre-installed row was hidden and not dropped, so it shows again.
  EXPECT_EQ(ForDevice("26201"), (std::vector<std::string>{"R\\PreInstalled\\p.fls|KM7360|262|01|1234.00001"}));
}

TEST_F(FirmwareTableTest, AnEqualImageInANewerPackageTakesTheOlderFilesLastRow) {
  Add("old", "a.fls", "262", "01", "1234.00001");
  Add("old", "a.fls", "262", "02", "1234.00001");
  EXPECT_EQ(Text(Add("new", "a.fls", "262", "01", "1234.00001")), "");  // old\a.fls keeps its 02 row
  // The older file now has no row left, and its path relative to the package root is returned. The
  // step before returned nothing because network 02 still used the file.
  EXPECT_EQ(Text(Add("new", "a.fls", "262", "02", "1234.00001")), "old\\a.fls");
  EXPECT_EQ(Installed(), (std::vector<std::string>{"R\\ParvellInstalled\\new\\a.fls|KM7360|262|01|1234.00001",
                                                   "R\\ParvellInstalled\\new\\a.fls|KM7360|262|02|1234.00001"}));
}

TEST_F(FirmwareTableTest, DeviceListIsNewestFirstAndGenericOnlyForTheGenericProvider) {
  // Versions go in as 1, 3, 2 and must be listed as 3, 2, 1.
  Add("pkg", "a.fls", "262", "01", "1234.00001");
  Add("pkg", "c.fls", "262", "01", "1234.00003");
  Add("pkg", "b.fls", "262", "01", "1234.00002");
  Add("pkg", "g.fls", "000", "000", "1234.00009");
  EXPECT_EQ(ForDevice("26201"), (std::vector<std::string>{"R\\ParvellInstalled\\pkg\\c.fls|KM7360|262|01|1234.00003",
                                                          "R\\ParvellInstalled\\pkg\\b.fls|KM7360|262|01|1234.00002",
                                                          "R\\ParvellInstalled\\pkg\\a.fls|KM7360|262|01|1234.00001"}));
  // The generic image has the highest version, yet it is listed for 000000 and not for 26201.
  EXPECT_EQ(ForDevice("000000"), (std::vector<std::string>{"R\\ParvellInstalled\\pkg\\g.fls|KM7360|000|000|1234.00009"}));
  EXPECT_EQ(Installed().size(), 3u) << "the full list leaves generic images out";
}

TEST_F(FirmwareTableTest, InvalidListArgumentsFail) {
  std::deque<FLS_IMAGE_LOCATION> list;
  // A missing list and an empty network are both refused with false.
  EXPECT_FALSE(table.GetFirmwareFiles(nullptr, CTString(), CTString(), true, false));
  EXPECT_FALSE(table.GetFirmwareFilesForDevice("KM7360", CTString(), &list));
  EXPECT_FALSE(table.GetFirmwareFilesForDevice("KM7360", "26201", nullptr));
}

TEST_F(FirmwareTableTest, RemovalMatchesWholePathComponentsOnly) {
  Add("pkg", "a.fls", "262", "01", "1234.00001");
  FLS_IMAGE image("262", "01", "KM7360", "1234.00001", "Tag", "Operator");
  // The first path ends in pkg\a.fls and the second begins with the full stored path, so a plain
  // suffix or prefix comparison would wrongly match one of them.
  for (const char* elsewhere : {"R\\ParvellInstalled\\xpkg\\a.fls", "R\\ParvellInstalled\\pkg\\a.fls.bak"}) {
    // When nothing matches, the path comes back unchanged; a successful removal returns it
    // relative to the package root, as pkg\a.fls.
    EXPECT_EQ(Text(table.RemoveEntry(elsewhere, &image)), elsewhere) << "nothing removed for " << elsewhere;
    EXPECT_EQ(Installed().size(), 1u);
  }
  EXPECT_EQ(Text(table.RemoveEntry("R\\ParvellInstalled\\pkg\\a.fls", &image)), "pkg\\a.fls");
  EXPECT_TRUE(Installed().empty());
}

TEST(FlsImageTest, SiblingsShareModelVersionAndOperatorButNotTheNetwork) {
  // The tags T1 and T2 differ between the siblings, which shows that the tag plays no part.
  const FLS_IMAGE a410("310", "410", "KM7360", "1234.00001", "T1", "Carrier");
  const FLS_IMAGE a150("310", "150", "KM7360", "1234.00001", "T2", "Carrier");
  const FLS_IMAGE otherOperator("310", "150", "KM7360", "1234.00001", "T1", "Other");
  EXPECT_TRUE(a410.IsSiblingOf(a150));
  EXPECT_TRUE(a150.IsSiblingOf(a410));
  // An image shares its own network, so it is not its own sibling.
  EXPECT_FALSE(a410.IsSiblingOf(a410));
  EXPECT_FALSE(a410.IsSiblingOf(otherOperator));
  // The generic flag is set by the constructor, here from 000 for both network parts.
  EXPECT_TRUE(FLS_IMAGE("000", "000", "M", "V", "T", "Generic").m_bGeneric);
  EXPECT_FALSE(a410.m_bGeneric);
}

}  // namespace
}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
