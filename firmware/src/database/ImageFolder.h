// A database folder opened once for a read of its list, and the images it lists checked
// relative to it: each name is walked component by component from the open folder to a regular
// file that is not empty, and refused where a component is a symbolic link. This holds when the
// image is checked: a package folder once found to be a real folder (by the listing made when the
// folder is opened, or for an earlier image) is not looked at again during the read, and the
// download library opens the image by its path afterwards, so a link put in place later is not
// seen. One status read per image and one per package folder.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "Mendrake/CTString.h"
#include "platform/owned_fd.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

class ImageFolder {
 public:
  // `folder` is a Windows path; the folder itself is the caller's and may be reached through a
  // link. A folder that cannot be opened refuses every image.
  explicit ImageFolder(CTString folder);
  ~ImageFolder();
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

  // Nothing when `name` (relative, checked by IsSafeRelativeName; either slash separates; a
  // component missing as written is looked up without regard to case) leads inside the folder,
  // through no symbolic link, to a regular file that is not empty; otherwise why not: "the path
  // runs through a symbolic link", "it is a folder", "it is not a regular file", "it is empty",
  // "it cannot be found: <system text>".
  std::optional<std::string> WhyNotAnImage(CTString name) const;

 private:
  platform::OwnedFd m_folder;
  int m_openError = 0;
  // Folders below the open one (relative, "/"-separated) found to be real folders, no links.
  mutable std::set<std::string> m_checkedFolders;
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
