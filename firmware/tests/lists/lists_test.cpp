/*
 * Checks the firmware lists that the core builds from database rows, the removal of images through
 * the core, and the unpacking of packages. The fixture gives the core a TableDatabase, so a row
 * added there passes through the real table, then through the core's merging and sorting, and
 * comes out as a FIRMWARE_INFORMATION that Entries turns into text. Merging is also compared with
 * a plain pairwise version written out here. One test lets a second thread read lists while rows
 * are being replaced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Mendrake/Parvell.h"
#include "core/fake_core_parts.h"
#include "database/database_fixture.h"
#include "history/table_database.h"
#include "platform/fs/paths.h"
#include "testing/stand_in_root.h"

namespace firmware_data_testing {
namespace {

using firmware_test::ScopedFakeCore;
using Korvo::Ostrand::Interfaces::Varnholt::CoreParts;
using Korvo::Ostrand::Interfaces::Varnholt::CVarnholt;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::FLS_IMAGE;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::FLS_IMAGE_LOCATION;
using Korvo::Ostrand::Interfaces::Varnholt::FIRMWARE_INFORMATION;

// "operator|mcc|mnc|version" per entry.
std::vector<std::string> Entries(const std::deque<FIRMWARE_INFORMATION>& list) {
  std::vector<std::string> entries;
  for (const FIRMWARE_INFORMATION& entry : list) {
    entries.push_back(Text(entry.m_OperatorName) + "|" + Text(entry.m_MCC) + "|" + Text(entry.m_MNC) + "|" +
                      Text(entry.m_Version));
  }
  return entries;
}

// The core is obtained in SetUp, before a test adds rows, so the lists have to reflect changes
// made to the database afterwards.
class FirmwareListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreParts parts = Korvo::Ostrand::Interfaces::Varnholt::CurrentCoreParts();
    // The core receives a pointer to the fixture's member and does not own it; the Release of
    // TableDatabase does nothing. The member is declared before the fake core and so is destroyed
    // after it.
    parts.createDatabase = [this](auto*, auto*) { return &database; };
    Korvo::Ostrand::Interfaces::Varnholt::SetCoreParts(parts);
    core = CVarnholt::GetInstance();
    ASSERT_NE(core, nullptr);
  }
  void SetSim(const char16_t* providerId) {
    // The core is already running and may read the device from other threads, so the change is
    // made under its lock.
    std::lock_guard held(core->DeviceLock());
    fake.device.providerId = providerId;
  }
  // One image for three networks of one operator (262 04/05/06 share the country's name).
  void AddImageOfOneOperator() {
    for (const char* mnc : {"04", "05", "06"}) database.Add("262", mnc, "1234.56790");
  }
  std::vector<std::string> Available() {
    std::deque<FIRMWARE_INFORMATION> list;
    core->GetListOfAvailableFirmwareFiles(&list);
    return Entries(list);
  }

  korvo::testing::ScopedTempRoot root;
  TableDatabase database;
  ScopedFakeCore fake;
  CVarnholt* core = nullptr;
};

TEST_F(FirmwareListsTest, SiblingsMergeIntoTheDevicesRowOrTheGreatestProviderId) {
  AddImageOfOneOperator();
  SetSim(u"26205");
  EXPECT_EQ(Available(), (std::vector<std::string>{"Operator - Germany|262|05|1234.56790"}));
  // No row is for 31041, so the greatest network id of the three, 26206, stands for them all.
  SetSim(u"31041");
  EXPECT_EQ(Available(), (std::vector<std::string>{"Operator - Germany|262|06|1234.56790"}));
}

// The pairwise pass over all rows, step by step as the merge is defined.
void MergeSiblingsPairwise(std::deque<FLS_IMAGE_LOCATION>& rows, const CTString& model, const CTString& providerId) {
  // A row belongs to the device when its model fits and its MCC and MNC joined give the provider
  // id, as "262" and "02" give "26202".
  auto matches = [&](const FLS_IMAGE_LOCATION& row) {
    return row.m_pImage->m_Model == model && row.m_pImage->m_MCC + row.m_pImage->m_MNC == providerId;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size();) {
      // The comparison is with whatever row stands at i now, which an earlier swap may have
      // changed.
      if (!rows[j].m_pImage->IsSiblingOf(*rows[i].m_pImage)) {
        ++j;
        continue;
      }
      const CTString first = rows[i].m_pImage->m_MCC + rows[i].m_pImage->m_MNC;
      const CTString later = rows[j].m_pImage->m_MCC + rows[j].m_pImage->m_MNC;
      // The better row moves into the earlier place, so the merged row keeps the position of the
      // first sibling. For 04, 05, 06 and device 26205, row 05 replaces 04 and then stays against
      // 06; for 31041, 05 replaces 04 and 06 replaces 05.
      if (!matches(rows[i]) && (matches(rows[j]) || first.Compare(later) == -1)) std::swap(rows[i], rows[j]);
      // The index j stays as it is, because the next row has moved into that place.
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
}

// Rows of two models, versions and operators interleaved, some for one network in two
// countries (no siblings of each other, though each may be a sibling of a third row).
TEST_F(FirmwareListsTest, SiblingsMergeAsThePairwisePassOverAllRowsDoes) {
  SetSim(u"26202");
  const char* models[] = {"KM7360_A", "KM7560_A"};
  const char* versions[] = {"1234.00001", "1234.00002"};
  const char* operators[] = {"Op A", "Op B"};
  const char* mccs[] = {"262", "230"};
  const char* mncs[] = {"01", "02", "03"};
  // The fixed seed makes runs of one build repeatable. The order in which the arguments below draw
  // their numbers is left to the compiler, which does no harm, since both merges start from the
  // same rows.
  std::mt19937 random(37);
  // Owns the images that the rows point to. The objects stay where they are when the vector grows,
  // so the row pointers remain valid.
  std::vector<std::unique_ptr<FLS_IMAGE>> images;
  std::deque<FLS_IMAGE_LOCATION> rows;
  for (int row = 0; row < 120; ++row) {
    images.push_back(std::make_unique<FLS_IMAGE>(mccs[random() % 2], mncs[random() % 3], models[random() % 2],
                                                 versions[random() % 2], "tag", operators[random() % 2]));
    // The number makes each location unique, so comparing locations checks both which rows survive
    // and their order.
    rows.push_back({images.back().get(), CTString("row" + std::to_string(row))});
  }
  std::deque<FLS_IMAGE_LOCATION> expected = rows;
  // The provider id must be the one given to SetSim, or the two merges would prefer different
  // rows.
  MergeSiblingsPairwise(expected, "KM7360_A", "26202");
  core->MergeSiblings(rows);
  std::vector<std::string> got;
  std::vector<std::string> want;
  for (const FLS_IMAGE_LOCATION& row : rows) got.push_back(Text(row.m_Location));
  for (const FLS_IMAGE_LOCATION& row : expected) want.push_back(Text(row.m_Location));
  EXPECT_EQ(got, want);
  // Guards against a data set in which neither merge had anything to do.
  EXPECT_LT(want.size(), 120u) << "the rows hold siblings to merge";
}

TEST_F(FirmwareListsTest, TheAvailableListSortsWhatTheCallerHadWithTheNewEntries) {
  database.Add("262", "02", "1234.56790");
  // Entries the caller already had are kept and sorted together with the new one. Vodafone landing
  // between Alpha and Zeta shows that it is not merely appended.
  std::deque<FIRMWARE_INFORMATION> list(2);
  list[0].m_OperatorName = "Zeta";
  list[1].m_OperatorName = "Alpha";
  EXPECT_TRUE(core->GetListOfAvailableFirmwareFiles(&list));
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"Alpha|||", "Vodafone|262|02|1234.56790", "Zeta|||"}));
  EXPECT_FALSE(core->GetListOfAvailableFirmwareFiles(nullptr));
}

TEST_F(FirmwareListsTest, TheSimListIsNewestFirstAndUnmerged) {
  database.Add("262", "01", "1234.56789");
  database.Add("262", "01", "1234.56791");
  database.Add("262", "02", "1234.56795");
  std::deque<FIRMWARE_INFORMATION> list;
  EXPECT_TRUE(core->GetListOfFirmwareFilesMatchingSIM(&list));
  // The image for 26202 is left out although its version is the highest, and both versions for
  // 26201 stay as separate entries.
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"Telekom|262|01|1234.56791", "Telekom|262|01|1234.56789"}));
}

TEST_F(FirmwareListsTest, RemovingAnImageRemovesItsRowsForEveryNetwork) {
  AddImageOfOneOperator();
  std::deque<FIRMWARE_INFORMATION> list;
  ASSERT_TRUE(core->GetListOfAvailableFirmwareFiles(&list));
  // The three rows appear as one entry, yet removing that entry must reach all three networks.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(core->RemoveFirmwareFile(list[0]));
  EXPECT_EQ(database.removals, 3);
  EXPECT_TRUE(Available().empty());
}

TEST_F(FirmwareListsTest, ListsAndTheRecommendationNeverReadRowsAnotherThreadIsReplacing) {
  database.Add("262", "01", "1234.56790");
  database.Add("262", "02", "1234.56790");
  // Each removed row is put back as a new object, so a row pointer kept from before a removal
  // would no longer be valid.
  database.churn = true;
  std::atomic<bool> done{false};
  std::thread lister([&] {
    while (!done) {
      std::deque<FIRMWARE_INFORMATION> list;
      core->GetListOfAvailableFirmwareFiles(&list);
      core->RecommendFirmwarePerSIM();
    }
  });
  for (int i = 0; i < 300; ++i) {
    FIRMWARE_INFORMATION row;
    row.m_MCC = "262";
    row.m_MNC = "01";
    row.m_Model = "KM7360_A";
    row.m_Version = "1234.56790";
    row.m_OperatorNameKey = "Telekom";
    // Built by hand to match what the table makes of its root "DB", the folder "pkg" and the file
    // name from Add.
    row.m_Location = "DB\\ParvellInstalled\\pkg\\img1234.56790.fls";
    // Succeeds on every pass because the row has come back. It must not be an ASSERT: returning
    // early would destroy a thread that is still joinable and end the program.
    EXPECT_TRUE(core->RemoveFirmwareFile(row));
  }
  // Must be set before the join, or the lister's loop would not end.
  done = true;
  lister.join();
  EXPECT_EQ(Available().size(), 2u);
}

TEST_F(FirmwareListsTest, APackageIsUnpackedIntoANewTemporaryFolderOnlyWhenItIsAnFlzArchive) {
  const fs::path package = root.path() / "Sample.FLZ";
  // The upper-case extension is accepted as well.
  MakePackage(package, {{"a.fls", "x"}, {"FLSInformation.xml", "<FLSImageList/>"}});
  CTString folder;
  ASSERT_TRUE(core->UnzipFLZFileToATempDirectory(CTString(package.string()), &folder));
  const fs::path unpacked = platform::fs::ToNativePath(Text(folder));
  EXPECT_EQ(unpacked.filename().string().rfind("FLZ", 0), 0u);
  EXPECT_TRUE(fs::exists(unpacked / "a.fls"));
  EXPECT_FALSE(fs::exists(unpacked / "Sample.zip")) << "the archive copy is deleted";

  const fs::path zip = root.path() / "Sample.zip";
  fs::copy_file(package, zip);
  // The content is the same archive as before, so the refusal with 1 comes from the extension.
  EXPECT_EQ(core->AddFirmwareFile(CTString(zip.string())), 1);
  const fs::path evil = root.path() / "Evil.flz";
  // The entry name climbs one level, which from a fresh folder inside the temporary folder would
  // be the temporary folder itself. That is where the last check looks.
  MakePackage(evil, {{"../escaped.fls", "x"}});
  EXPECT_EQ(core->AddFirmwareFile(CTString(evil.string())), 1);
  EXPECT_FALSE(fs::exists(platform::fs::KnownFolderPath(platform::fs::KnownFolder::kTemp) / "escaped.fls"));
}

}  // namespace
}  // namespace firmware_data_testing
