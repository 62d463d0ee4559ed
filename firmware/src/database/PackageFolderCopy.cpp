#include "PackageFolderCopy.h"

#include <system_error>

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace fs = std::filesystem;
namespace {

bool CopyTree(const fs::path& source, const fs::path& target, std::string* reason) {
  std::error_code error;
  if (!fs::create_directory(target, error) || error) {
    *reason = "cannot create " + target.string() + ": " + error.message();
    return false;
  }
  for (fs::directory_iterator entry(source, error), end; !error && entry != end; entry.increment(error)) {
    const fs::file_status status = entry->symlink_status(error);
    if (error) break;
    const fs::path destination = target / entry->path().filename();
    if (fs::is_symlink(status)) {
      *reason = "the package holds a link: " + entry->path().filename().string();
      return false;
    }
    if (fs::is_directory(status)) {
      if (!CopyTree(entry->path(), destination, reason)) return false;
    } else if (fs::is_regular_file(status)) {
      if (!fs::copy_file(entry->path(), destination, fs::copy_options::none, error)) break;
    } else {
      *reason = "the package holds a special file: " + entry->path().filename().string();
      return false;
    }
  }
  if (error) {
    *reason = "cannot copy " + source.string() + ": " + error.message();
    return false;
  }
  return true;
}

}  // namespace

bool CopyPackageFolder(const fs::path& source, const fs::path& target, std::string* reason) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(source, error))) {
    *reason = "the package folder " + source.string() + " is not a folder";
    return false;
  }
  if (fs::exists(fs::symlink_status(target, error))) {
    *reason = "the target " + target.string() + " exists already";
    return false;
  }
  if (CopyTree(source, target, reason)) return true;
  fs::remove_all(target, error);
  return false;
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
