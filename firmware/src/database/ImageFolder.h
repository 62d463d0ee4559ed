// A database folder opened once for a read of its list, and the images it lists checked
// relative to it: each name is walked component by component from the open folder, never
// through a symbolic link, to a regular file that is not empty. The same checks as for every
// component of every path from the root, at one status read per image and one per package
// folder.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "Mendrake/CTString.h"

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
  int m_fd = -1;
  int m_openError = 0;
  // Folders below the open one (relative, "/"-separated) found to be real folders, no links.
  mutable std::set<std::string> m_checkedFolders;
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
