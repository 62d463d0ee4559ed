/*
 * Runs a firmware database over a temporary folder tree and checks its answers against what is
 * left on disk. Most tests open the database, import unpacked packages, then compare the installed
 * rows, the package folders and the user's FLSInformation.xml, since a change has to keep these
 * three in step. The fixture writes the pre-installed list before a test calls Open, and a test
 * that calls Open again has the lists read afresh from disk. Refused imports and removals are
 * checked by what must stay unchanged. Rows are compared as text of the form path|262|01|version.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Mendrake/CZipit.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/IFirmwareDatabase.h"
#include "database/database_fixture.h"
#include "platform/fs/paths.h"

namespace firmware_data_testing {
namespace {

using Korvo::Ostrand::BaseComponents::FirmwareDatabase::FLS_IMAGE;

// The package folders now in ParvellInstalled.
std::vector<std::string> PackageFolders(const fs::path& userInstalled) { return FolderNames(userInstalled); }

// Gives the tests one pre-installed image, version 1234.00001 for network 262/01, and a helper
// that imports one-image packages. SetUp leaves the database unopened, so that a test can still
// alter the folders and lists the start will read.
class FirmwareDatabaseTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    WriteFile(preInstalled / "pre.fls", ImageText("KM7360", "1234.00001"));
    WriteFile(preInstalled / "FLSInformation.xml", ListXml({{"pre.fls", "262", "01"}}));
  }

  // Imports a package of one image listed for the given networks; the new package folder's name.
  std::string Import(const std::string& version, const std::vector<std::string>& mncs, int expected = 0) {
    // Two networks make two rows that name the same img.fls, so one file can be held by several
    // rows. The country part is 262 throughout.
    std::vector<ListRow> rows;
    for (const std::string& mnc : mncs) rows.push_back({"img.fls", "262", mnc});
    const fs::path unpacked =
        UnpackedPackage({{"img.fls", ImageText("KM7360", version)}, {"FLSInformation.xml", ListXml(rows)}});
    // The database picks the folder's name, so it is found by comparing the folders before and
    // after. If an import replaces folder A with B, before is {A}, after is {B}, and B is
    // returned.
    const std::vector<std::string> before = PackageFolders(userInstalled);
    EXPECT_EQ(database->AddFirmwareFile(WindowsPath(unpacked)), expected);
    // Only a successful import must consume the unpacked folder; for a refused one nothing is
    // claimed here about where it ends up.
    if (expected == 0) {
      EXPECT_FALSE(fs::exists(unpacked)) << "the unpacked folder is moved into the database";
    }
    for (const std::string& name : PackageFolders(userInstalled)) {
      if (std::find(before.begin(), before.end(), name) == before.end()) return name;
    }
    // Reached when no folder was added, as after a refused import; callers that need a package
    // must check for the empty name.
    return "";
  }
};

// Follows one package through its whole life. It is listed for two networks, so the first removal
// takes a row and the second takes the row, the file, the folder and the list.
TEST_F(FirmwareDatabaseTest, PackagesAreAddedListedReadBackAndRemoved) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(Installed().empty()) << "pre-installed images are not in the installed list";
  // The device query does include pre-installed images, unlike the installed list. Its network
  // argument joins both parts: 262 and 01 give 26201.
  EXPECT_EQ(ForDevice("KM7360", "26201"), (std::vector<std::string>{"DB\\PreInstalled\\pre.fls|262|01|1234.00001"}));

  const std::string package = Import("1234.00002", {"01", "02"});
  ASSERT_FALSE(package.empty());
  const std::vector<std::string> installed = {
      "DB\\ParvellInstalled\\" + package + "\\img.fls|262|01|1234.00002",
      "DB\\ParvellInstalled\\" + package + "\\img.fls|262|02|1234.00002"};
  EXPECT_EQ(Installed(), installed);
  // Names in the user list are relative to ParvellInstalled and begin with the package folder,
  // whereas the package's own list named plain img.fls.
  const std::string list = ReadFile(userInstalled / "FLSInformation.xml");
  EXPECT_NE(list.find("name=\"" + package + "\\img.fls\""), std::string::npos) << list;

  ASSERT_NE(Open(), nullptr) << "a new instance reads the user list back";
  EXPECT_EQ(Installed(), installed);
  EXPECT_TRUE(database->HasFirmware("KM7360", "1234.00002"));

  std::deque<FLS_IMAGE_LOCATION> rows;
  ASSERT_TRUE(database->GetInstalledFirmwareFiles(&rows));
  EXPECT_TRUE(database->RemoveFirmwareFile(rows[0]));
  EXPECT_TRUE(fs::exists(userInstalled / package / "img.fls")) << "the file keeps its other row";
  // The rows are fetched again because rows[0] was just removed; after the clear, rows[0] is the
  // row for the network that remains.
  rows.clear();
  ASSERT_TRUE(database->GetInstalledFirmwareFiles(&rows));
  EXPECT_TRUE(database->RemoveFirmwareFile(rows[0]));
  EXPECT_FALSE(fs::exists(userInstalled / package)) << "the last row took the file and its folder";
  EXPECT_FALSE(fs::exists(userInstalled / "FLSInformation.xml")) << "no user image, no list";
  EXPECT_TRUE(fs::exists(preInstalled / "pre.fls"));
}

// Both imports have the same device, version and network, which makes the images equal. The second
// must take the first one's place, leaving one row and one folder instead of a duplicate.
TEST_F(FirmwareDatabaseTest, AnEqualImageInANewerPackageReplacesTheOlderPackage) {
  ASSERT_NE(Open(), nullptr);
  const std::string older = Import("1234.00002", {"01"});
  const std::string newer = Import("1234.00002", {"01"});
  ASSERT_FALSE(newer.empty());
  EXPECT_FALSE(fs::exists(userInstalled / older)) << "the older package lost its only image";
  EXPECT_EQ(Installed(), (std::vector<std::string>{"DB\\ParvellInstalled\\" + newer + "\\img.fls|262|01|1234.00002"}));
}

// The import matches pre.fls in device, network and version. The device query must then give one
// row, the user's, and give the pre-installed row again after the removal, so hiding must not
// delete anything.
TEST_F(FirmwareDatabaseTest, AUserImageEqualToAPreInstalledOneHidesItWhileInstalled) {
  ASSERT_NE(Open(), nullptr);
  const std::string package = Import("1234.00001", {"01"});
  EXPECT_EQ(ForDevice("KM7360", "26201"),
            (std::vector<std::string>{"DB\\ParvellInstalled\\" + package + "\\img.fls|262|01|1234.00001"}));
  std::deque<FLS_IMAGE_LOCATION> rows;
  ASSERT_TRUE(database->GetInstalledFirmwareFiles(&rows));
  EXPECT_TRUE(database->RemoveFirmwareFile(rows[0]));
  EXPECT_EQ(ForDevice("KM7360", "26201"), (std::vector<std::string>{"DB\\PreInstalled\\pre.fls|262|01|1234.00001"}));
}

TEST_F(FirmwareDatabaseTest, RowsWithoutOperatorOrFileAreSkippedAndAPackageWithNoUsableRowLeavesNothing) {
  ASSERT_NE(Open(), nullptr);
  // The row for 999/01 is dropped and the one for 262/03 kept, although both name the same
  // existing file; the import counts as a success with one installed row.
  const fs::path partly = UnpackedPackage({{"img.fls", ImageText("KM7360", "1234.00003")},
                                           {"FLSInformation.xml", ListXml({{"img.fls", "999", "01"},
                                                                           {"img.fls", "262", "03"}})}});
  EXPECT_EQ(database->AddFirmwareFile(WindowsPath(partly)), 0) << "one row of two is enough";
  EXPECT_EQ(Installed().size(), 1u);

  // Taken after the successful import, so that the two refusals below are measured against a
  // database that already has content to lose.
  const std::string listBefore = ReadFile(userInstalled / "FLSInformation.xml");
  const auto foldersBefore = PackageFolders(userInstalled);
  // A list whose only row names an absent file gives 154, while a package with no list at all
  // gives 153.
  const fs::path missing = UnpackedPackage({{"FLSInformation.xml", ListXml({{"gone.fls", "262", "01"}})}});
  EXPECT_EQ(database->AddFirmwareFile(WindowsPath(missing)), 154);
  const fs::path noList = UnpackedPackage({{"img.fls", ImageText("KM7360", "1234.00004")}});
  EXPECT_EQ(database->AddFirmwareFile(WindowsPath(noList)), 153);
  EXPECT_EQ(PackageFolders(userInstalled), foldersBefore);
  EXPECT_EQ(ReadFile(userInstalled / "FLSInformation.xml"), listBefore);
}

// Names in a package's list that would reach outside the package folder.
TEST_F(FirmwareDatabaseTest, ListNamesOutsideThePackageAreRefusedAndNothingIsWritten) {
  ASSERT_NE(Open(), nullptr);
  // The file holds image text in the same form as the accepted images, so its content gives no
  // reason for a refusal; only where it lies does.
  WriteFile(root.path() / "outside.fls", ImageText("KM7360", "1234.00009"));
  const std::string outside = WindowsPath(root.path() / "outside.fls").operator std::string();
  // The names climb with either kind of slash, are absolute, or go down before climbing:
  // sub\..\..\outside.fls enters sub, returns to the package and then leaves it. A check of the
  // first component alone would pass that last one.
  for (const std::string& name : {std::string("..\\..\\outside.fls"), std::string("../outside.fls"), outside,
                                 std::string("C:\\outside.fls"), std::string("sub\\..\\..\\outside.fls"),
                                 std::string("link.fls")}) {
    SCOPED_TRACE(name);
    const fs::path unpacked = UnpackedPackage({{"FLSInformation.xml", ListXml({{name, "262", "01"}})}});
    // link.fls is a plain name inside the package and only its target lies outside, so it gets
    // past the name check and is refused with a different result, 124 instead of 154.
    const bool link = name == "link.fls";
    if (link) fs::create_symlink(root.path() / "outside.fls", unpacked / "link.fls");
    EXPECT_EQ(database->AddFirmwareFile(WindowsPath(unpacked)), link ? 124 : 154);
    // Checked after each name, so that anything left behind is reported under the name that caused
    // it.
    EXPECT_TRUE(PackageFolders(userInstalled).empty());
    EXPECT_TRUE(Installed().empty());
    EXPECT_FALSE(fs::exists(userInstalled / "FLSInformation.xml"));
  }
  EXPECT_TRUE(fs::exists(root.path() / "outside.fls"));
}

// One entry that climbs out makes Unzip fail for the archive as a whole, even though the other
// entry is an ordinary list.
TEST_F(FirmwareDatabaseTest, AnArchiveEntryOutsideThePackageIsNeverUnpacked) {
  CTString folder;
  ASSERT_TRUE(Parvell::CreateDirectoryInTempDir(&folder, "FLZ"));
  const fs::path archive = root.path() / "evil.flz";
  MakePackage(archive, {{"../evil.fls", "x"}, {"FLSInformation.xml", ListXml({})}});
  CZipit zip;
  EXPECT_FALSE(zip.Unzip(CTString(archive.string()), folder));
  // Unpacked as named, ../evil.fls would land beside the target folder, so the parent is where to
  // look.
  EXPECT_FALSE(fs::exists(platform::fs::ToNativePath(Text(folder)).parent_path() / "evil.fls"));
}

TEST_F(FirmwareDatabaseTest, RemovalNeverDeletesOutsideTheUserFolder) {
  ASSERT_NE(Open(), nullptr);
  // Gives the user folder a list and an image, so that the last check can tell whether a refused
  // removal touched them.
  Import("1234.00002", {"01"});
  FLS_IMAGE stranger("262", "01", "KM7360", "1234.00009", "Tag", "Telekom");
  // The second path begins with the user folder and climbs out through "..", so comparing only the
  // beginning of the path would let it through.
  for (const fs::path& victim : {preInstalled / "pre.fls", userInstalled / ".." / "PreInstalled" / "pre.fls"}) {
    EXPECT_FALSE(database->RemoveFirmwareFile({&stranger, WindowsPath(victim)}));
  }
  EXPECT_TRUE(fs::exists(preInstalled / "pre.fls"));
  EXPECT_TRUE(fs::exists(userInstalled / "FLSInformation.xml"));
}

TEST_F(FirmwareDatabaseTest, APackageFolderNameAlreadyTakenGetsANameOfItsOwn) {
  ASSERT_NE(Open(), nullptr);
  const std::string earlier = Import("1234.00001", {"02"});
  // Temporary names come round again: the next unpacked package has the earlier one's name.
  const fs::path unpacked = UnpackedPackage({{"img.fls", ImageText("KM7360", "1234.00002")},
                                             {"FLSInformation.xml", ListXml({{"img.fls", "262", "01"}})}});
  // The earlier import moved its unpacked folder away, which leaves the name free here while it is
  // taken in the database. The networks differ, 02 and 01, so neither image replaces the other and
  // both folders must remain, the second with _1 added.
  const fs::path sameName = unpacked.parent_path() / earlier;
  fs::rename(unpacked, sameName);
  EXPECT_EQ(database->AddFirmwareFile(WindowsPath(sameName)), 0);
  EXPECT_EQ(Installed(), (std::vector<std::string>{"DB\\ParvellInstalled\\" + earlier + "\\img.fls|262|02|1234.00001",
                                                   "DB\\ParvellInstalled\\" + earlier + "_1\\img.fls|262|01|1234.00002"}));
}

// A folder no list names stays unless an import that died left it (see process_test.cpp); a
// folder a listed row names stays while the row's image is away, and the row with it.
TEST_F(FirmwareDatabaseTest, ARowWhoseImageIsAwayStaysListedAndComesBackWithIt) {
  ASSERT_NE(Open(), nullptr);
  const std::string away = Import("1234.00001", {"02"});
  // Moved out of the database and not deleted, so that the same file can be put back at the end.
  fs::rename(userInstalled / away / "img.fls", root.path() / "img.fls");
  ASSERT_NE(Open(), nullptr) << "read again while the image is away";
  EXPECT_TRUE(Installed().empty()) << "a row whose image is away is not shown";
  EXPECT_TRUE(ForDevice("KM7360", "26202").empty()) << "nor recommended";
  // An import writes the user list again, which is the moment a row that is not shown could be
  // lost.
  const std::string added = Import("1234.00002", {"01"});
  WriteFile(userInstalled / "FLZuser" / "notes.txt", "mine");
  // This further import runs with FLZuser already present, so any clean-up it does has the chance
  // to take that folder wrongly.
  const std::string removedLater = Import("1234.00003", {"03"});
  EXPECT_NE(ReadFile(userInstalled / "FLSInformation.xml").find("name=\"" + away + "\\img.fls\""), std::string::npos)
      << "the row is written back with the list";
  EXPECT_TRUE(fs::exists(userInstalled / away / "FLSInformation.xml")) << "its folder stays";
  EXPECT_EQ(ReadFile(userInstalled / "FLZuser" / "notes.txt"), "mine") << "a folder no import marked stays";

  std::deque<FLS_IMAGE_LOCATION> rows;
  ASSERT_TRUE(database->GetInstalledFirmwareFiles(&rows));
  // Found by its version, so the test does not depend on the order of the rows.
  const auto third = std::find_if(rows.begin(), rows.end(), [](const FLS_IMAGE_LOCATION& row) {
    return Text(row.m_pImage->m_Version) == "1234.00003";
  });
  ASSERT_NE(third, rows.end());
  EXPECT_TRUE(database->RemoveFirmwareFile(*third));
  EXPECT_FALSE(fs::exists(userInstalled / removedLater));

  fs::rename(root.path() / "img.fls", userInstalled / away / "img.fls");
  // Opening again reads the kept row while its image is back in place, so it is shown once more
  // beside the package added meanwhile.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Sorted(Installed()), Sorted({"DB\\ParvellInstalled\\" + away + "\\img.fls|262|02|1234.00001",
                                         "DB\\ParvellInstalled\\" + added + "\\img.fls|262|01|1234.00002"}));
}

// While an unreadable list is kept aside, the folders it may name stay with it.
TEST_F(FirmwareDatabaseTest, NoFolderGoesWhileAnUnreadableListIsKeptAside) {
  ASSERT_NE(Open(), nullptr);
  Import("1234.00002", {"01"});
  // A folder that neither list names in readable form: the list kept aside breaks off before any
  // name, so it cannot be ruled out that it named this one.
  WriteFile(userInstalled / "FLZkilled" / "img.fls", ImageText("KM7360", "1234.00003"));
  WriteFile(userInstalled / "FLSInformation.xml.unreadable", "<FLSImageList><FLSImage");
  std::deque<FLS_IMAGE_LOCATION> rows;
  ASSERT_TRUE(database->GetInstalledFirmwareFiles(&rows));
  EXPECT_TRUE(database->RemoveFirmwareFile(rows.front()));
  EXPECT_TRUE(fs::exists(userInstalled / "FLZkilled" / "img.fls"));
}

// A list another process wrote since this one read it is read again before a change, so the
// change keeps the other process's rows; a list that cannot be read then changes nothing.
TEST_F(FirmwareDatabaseTest, AChangeKeepsWhatAnotherProcessListedMeanwhile) {
  ASSERT_NE(Open(), nullptr);
  // This instance read the folder before the list below was written, so its own table knows
  // nothing of the other row.
  IFirmwareDatabase* stale = database;
  database = nullptr;
  // The other process: a second instance cannot be made in one process, so its change is
  // written as it would write it.
  const std::string other = "FLZother";
  WriteFile(userInstalled / other / "img.fls", ImageText("KM7360", "1234.00007"));
  // Replaces the whole list with the other process's single row. Had the import written only its
  // own table, this row would be gone afterwards.
  WriteFile(userInstalled / "FLSInformation.xml", ListXml({{other + "\\img.fls", "262", "01"}}));
  database = stale;
  const std::string mine = Import("1234.00002", {"02"});
  EXPECT_EQ(Sorted(Installed()), Sorted({"DB\\ParvellInstalled\\" + other + "\\img.fls|262|01|1234.00007",
                                         "DB\\ParvellInstalled\\" + mine + "\\img.fls|262|02|1234.00002"}));
  const std::string list = ReadFile(userInstalled / "FLSInformation.xml");
  EXPECT_NE(list.find(other), std::string::npos) << list;

  // The list breaks off in the middle of an attribute. The rows can still be fetched, but a
  // removal must be refused, with the broken text left in place, because writing the list would
  // discard whatever it had held.
  WriteFile(userInstalled / "FLSInformation.xml", "<FLSImageList><FLSImage name=");
  std::deque<FLS_IMAGE_LOCATION> rows;
  ASSERT_TRUE(database->GetInstalledFirmwareFiles(&rows));
  EXPECT_FALSE(database->RemoveFirmwareFile(rows.front()));
  EXPECT_EQ(ReadFile(userInstalled / "FLSInformation.xml"), "<FLSImageList><FLSImage name=");
  EXPECT_TRUE(fs::exists(userInstalled / mine / "img.fls"));
}

TEST_F(FirmwareDatabaseTest, AReadOnlyImageIsDeletedOnceItsAttributeIsCleared) {
  ASSERT_NE(Open(), nullptr);
  const std::string package = Import("1234.00002", {"01"});
  // Write permission is taken from owner, group and others on the image alone; its folder keeps
  // its own.
  fs::permissions(userInstalled / package / "img.fls", fs::perms::owner_write | fs::perms::group_write |
                                                           fs::perms::others_write, fs::perm_options::remove);
  std::deque<FLS_IMAGE_LOCATION> rows;
  ASSERT_TRUE(database->GetInstalledFirmwareFiles(&rows));
  EXPECT_TRUE(database->RemoveFirmwareFile(rows[0]));
  EXPECT_FALSE(fs::exists(userInstalled / package));
}

TEST_F(FirmwareDatabaseTest, AnUnreadableUserListIsSetAsideNotReplaced) {
  // Written before Open, so the start itself meets the broken list; it must still succeed and keep
  // the text under the .unreadable name.
  WriteFile(userInstalled / "FLSInformation.xml", "<FLSImageList><FLSImage name=");
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(ReadFile(userInstalled / "FLSInformation.xml.unreadable"), "<FLSImageList><FLSImage name=");
  // The import writes a new user list, which must not disturb the copy set aside.
  Import("1234.00002", {"01"});
  EXPECT_EQ(ReadFile(userInstalled / "FLSInformation.xml.unreadable"), "<FLSImageList><FLSImage name=");
}

TEST_F(FirmwareDatabaseTest, AnImportThatCannotBeRecordedLeavesTheDatabaseAsItWas) {
  ASSERT_NE(Open(), nullptr);
  const std::string older = Import("1234.00002", {"01"});
  const std::string list = ReadFile(userInstalled / "FLSInformation.xml");
  const auto rows = Installed();
  // The list cannot be replaced: a folder stands where the new list would be renamed to.
  fs::rename(userInstalled / "FLSInformation.xml", root.path() / "list.xml");
  fs::create_directory(userInstalled / "FLSInformation.xml");
  // Equal to the older image, so on success it would displace it. Recording fails with 124, and
  // both the new folder and the displacement must be undone.
  Import("1234.00002", {"01"}, 124);
  // The folder standing in for the list is counted among the folders too, hence its name in the
  // expected result.
  EXPECT_EQ(PackageFolders(userInstalled), (std::vector<std::string>{"FLSInformation.xml", older}));
  EXPECT_TRUE(fs::exists(userInstalled / older / "img.fls")) << "the displaced image is deleted only on success";
  EXPECT_EQ(Installed(), rows);
  // fs::remove takes only an empty folder, so this would also fail if the import had left
  // something inside.
  fs::remove(userInstalled / "FLSInformation.xml");
  fs::rename(root.path() / "list.xml", userInstalled / "FLSInformation.xml");
  EXPECT_EQ(ReadFile(userInstalled / "FLSInformation.xml"), list);
}

TEST_F(FirmwareDatabaseTest, MissingFoldersFailTheStart) {
  // Only the user folder goes; the pre-installed one with its valid list stays, and that alone is
  // not enough to start.
  fs::remove_all(userInstalled);
  EXPECT_EQ(Open(), nullptr);
}

}  // namespace
}  // namespace firmware_data_testing
