// The firmware database shared by processes: two that import and remove at once lose no
// package and no row, and the clean-up removes only the folders that an import which died left.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Mendrake/Parvell.h"
#include "database/ImportMark.h"
#include "database/database_fixture.h"
#include "platform/fs/paths.h"
#include "testing/peer_process.h"

namespace firmware_data_testing {
namespace {

using Korvo::Ostrand::BaseComponents::FirmwareDatabase::ImportMark;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::kImportMarkName;

// The versions of the rows of a list file.
std::multiset<std::string> ListedVersions(const fs::path& list, const fs::path& packages) {
  std::multiset<std::string> versions;
  const std::string text = ReadFile(list);
  for (std::size_t at = text.find("name=\""); at != std::string::npos; at = text.find("name=\"", at + 1)) {
    const std::size_t start = at + 6;
    std::string name = text.substr(start, text.find('"', start) - start);
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string image = ReadFile(packages / name);
    versions.insert(image.substr(image.find(' ') + 1, image.rfind(' ') - image.find(' ') - 1));
  }
  return versions;
}

class DatabaseProcessTest : public DatabaseTest {};

// Each process imports a package a round and removes its previous round's every second round,
// through one database instance it keeps open: what the other process wrote meanwhile is in
// neither's table until it reads the list again.
TEST_F(DatabaseProcessTest, TwoProcessesImportingAndRemovingAtOnceLoseNoPackageAndNoRow) {
  constexpr int kRounds = 100;
  korvo::testing::PeerProcess first("varnholt_database_peer", {"churn", "1", std::to_string(kRounds)},
                                    korvo::testing::PeerOptions().PipedOutput(true));
  korvo::testing::PeerProcess second("varnholt_database_peer", {"churn", "2", std::to_string(kRounds)},
                                     korvo::testing::PeerOptions().PipedOutput(true));
  const korvo::testing::ProgramResult firstRun = first.Finish();
  const korvo::testing::ProgramResult secondRun = second.Finish();
  EXPECT_EQ(firstRun.exitCode, 0) << firstRun.output;
  EXPECT_EQ(secondRun.exitCode, 0) << secondRun.output;

  std::multiset<std::string> expected;
  for (const char* tag : {"1", "2"}) {
    for (int round = 1; round < kRounds; round += 2) {
      char version[32];
      std::snprintf(version, sizeof version, "1234.%s%04d", tag, round);
      expected.insert(version);
    }
  }
  EXPECT_EQ(ListedVersions(userInstalled / "FLSInformation.xml", userInstalled), expected);
  EXPECT_EQ(FolderNames(userInstalled).size(), expected.size()) << "a package folder no row names, or a row without one";
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Installed().size(), expected.size());
}

// The update history is read, added to and written whole by each update: two processes that log
// at once lose no entry.
TEST_F(DatabaseProcessTest, TwoProcessesLoggingUpdatesAtOnceLoseNoEntry) {
  constexpr int kEntries = 40;
  korvo::testing::PeerProcess first("varnholt_database_peer", {"log", "first", std::to_string(kEntries)});
  korvo::testing::PeerProcess second("varnholt_database_peer", {"log", "second", std::to_string(kEntries)});
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  CTString data;
  ASSERT_TRUE(Parvell::GetProgramDataDir(data));
  const std::string history = ReadFile(platform::fs::ToNativePath(Text(data)) / "FirmwareUpdateLog.xml");
  std::size_t entries = 0;
  for (std::size_t at = history.find("<Firmware "); at != std::string::npos; at = history.find("<Firmware ", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u * kEntries) << history;
}

// Left behind: a folder of an import that died after it made and marked it, one of an import
// under way (this process's), one an import made before it was marked, and a user's own.
TEST_F(DatabaseProcessTest, OnlyTheFolderOfAnImportThatDiedIsRemoved) {
  WriteFile(userInstalled / "FLZdead" / "img.fls", ImageText("KM7360", "1234.00003"));
  korvo::testing::PeerProcess marker("varnholt_database_peer", {"mark", (userInstalled / "FLZdead").string()});
  ASSERT_EQ(marker.Wait(), 0);
  ASSERT_TRUE(fs::exists(userInstalled / "FLZdead" / kImportMarkName));
  WriteFile(userInstalled / "FLZlive" / "img.fls", ImageText("KM7360", "1234.00004"));
  const int live = ::open((userInstalled / "FLZlive").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  std::optional<ImportMark> underWay = ImportMark::Place(live);
  ::close(live);
  ASSERT_TRUE(underWay.has_value());
  WriteFile(userInstalled / "FLZunmarked" / "img.fls", ImageText("KM7360", "1234.00005"));
  WriteFile(userInstalled / "MyNotes" / "notes.txt", "mine");

  ASSERT_NE(Open(), nullptr);
  const fs::path unpacked = UnpackedPackage({{"img.fls", ImageText("KM7360", "1234.00002")},
                                             {"FLSInformation.xml", ListXml({{"img.fls", "262", "01"}})}});
  ASSERT_EQ(database->AddFirmwareFile(WindowsPath(unpacked)), 0);
  const std::vector<std::string> folders = FolderNames(userInstalled);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "FLZdead"), 0) << ::testing::PrintToString(folders);
  for (const char* kept : {"FLZlive", "FLZunmarked", "MyNotes"}) {
    EXPECT_EQ(std::count(folders.begin(), folders.end(), kept), 1) << kept;
  }
  EXPECT_EQ(ReadFile(userInstalled / "MyNotes" / "notes.txt"), "mine");
  EXPECT_EQ(folders.size(), 4u) << "the new package's folder and the three kept";
  // The new package's folder carries no mark once the list names it.
  for (const std::string& folder : folders) {
    if (folder.rfind("FLZ", 0) == 0 && folder != "FLZlive" && folder != "FLZunmarked") {
      EXPECT_FALSE(fs::exists(userInstalled / folder / kImportMarkName)) << folder;
    }
  }
}

}  // namespace
}  // namespace firmware_data_testing
