// Images checked relative to their open database folder: what is accepted and why the rest is
// refused.
#include "database/ImageFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "database/database_fixture.h"
#include "testing/stand_in_root.h"

namespace firmware_data_testing {
namespace {

using Korvo::Ostrand::BaseComponents::FirmwareDatabase::ImageFolder;

// Builds a database folder with one entry for each outcome: a good image, an empty file, a folder,
// a FIFO, and links to a file and to a folder. Each bears a name ending in .fls or leads to one,
// so the name cannot decide.
class ImageFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = root.path() / "ParvellInstalled";
    WriteFile(folder / "pkg" / "img.fls", "KM7360 1234.00001 Tag");
    WriteFile(folder / "pkg" / "empty.fls", "");
    fs::create_directories(folder / "pkg" / "folder.fls");
    ASSERT_EQ(mkfifo((folder / "pkg" / "fifo.fls").c_str(), 0600), 0);
    // The links lead to a proper image, so a refusal can only come from the link and not from what
    // it points at.
    WriteFile(root.path() / "outside" / "img.fls", "KM7360 1234.00002 Tag");
    fs::create_symlink(root.path() / "outside" / "img.fls", folder / "pkg" / "link.fls");
    fs::create_directory_symlink(root.path() / "outside", folder / "linked");
  }

  korvo::testing::ScopedTempRoot root;
  fs::path folder;
};

TEST_F(ImageFolderTest, OnlyRegularNonEmptyFilesReachedThroughNoLinkAreImages) {
  // One ImageFolder answers for the whole table, so an earlier refusal must not affect a later
  // answer.
  const ImageFolder images(WindowsPath(folder));
  const struct {
    const char* name;
    std::optional<std::string> why;
  } cases[] = {
      {"pkg\\img.fls", std::nullopt},
      {"pkg/img.fls", std::nullopt},
      {"PKG\\IMG.FLS", std::nullopt},  // names are looked up without regard to case
      {"pkg\\link.fls", "the path runs through a symbolic link"},
      {"linked\\img.fls", "the path runs through a symbolic link"},
      // A name of another case is walked component by component: links are refused there too.
      {"PKG\\LINK.FLS", "the path runs through a symbolic link"},
      {"LINKED\\img.fls", "the path runs through a symbolic link"},
      {"pkg\\folder.fls", "it is a folder"},
      {"pkg\\fifo.fls", "it is not a regular file"},
      {"pkg\\empty.fls", "it is empty"},
      {"pkg\\gone.fls", "it cannot be found: No such file or directory"},
      {"pkg\\img.fls\\more", "it cannot be found: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional means the image is accepted; otherwise the exact wording of the reason is
    // compared.
    EXPECT_EQ(images.WhyNotAnImage(CTString(c.name)), c.why);
  }
}

TEST_F(ImageFolderTest, AFolderThatCannotBeOpenedRefusesEveryImage) {
  // Constructing it on a missing folder does not fail; the error appears when an image is asked
  // about, in the same words as for a missing file.
  const ImageFolder images(WindowsPath(root.path() / "nowhere"));
  EXPECT_EQ(images.WhyNotAnImage(CTString("pkg\\img.fls")), "it cannot be found: No such file or directory");
}

}  // namespace
}  // namespace firmware_data_testing
