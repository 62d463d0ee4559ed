/*
 * Copies a package folder entry by entry, descending into subfolders, and stops at the first entry
 * it refuses or step that fails. Entry types are read without following links, so a link is
 * recognised before anything behind it is copied.
 */
#include "PackageFolderCopy.h"

#include <system_error>

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace fs = std::filesystem;
namespace {

bool CopyEntries(const fs::path& source, const fs::path& target, std::string_view leftOut, std::string* reason) {
  std::error_code error;
  for (fs::directory_iterator entry(source, error), end; !error && entry != end; entry.increment(error)) {
    // The recursion passes an empty `leftOut`, so an entry of the same name deeper down is copied.
    if (!leftOut.empty() && entry->path().filename() == leftOut) continue;
    const fs::file_status status = entry->symlink_status(error);
    if (error) break;
    const fs::path destination = target / entry->path().filename();
    if (fs::is_symlink(status)) {
      *reason = "the package holds a link: " + entry->path().filename().string();
      return false;
    }
    // create_directory returns false without an error when the folder exists, hence the two texts
    // in the reason.
    if (fs::is_directory(status)) {
      // Below the caller's new folder: a folder already there was made by this copy.
      if (!fs::create_directory(destination, error) || error) {
        *reason = "cannot create " + destination.string() + ": " + (error ? error.message() : "it exists already");
        return false;
      }
      if (!CopyEntries(entry->path(), destination, {}, reason)) return false;
    } else if (fs::is_regular_file(status)) {
      // With copy_options::none an existing target is an error, reported below the loop with the
      // source folder's name.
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

bool CopyPackageContents(const fs::path& source, const fs::path& target, std::string_view leftOut,
                         std::string* reason) {
  std::error_code error;
  // A link to a folder is refused here too, as is a missing source.
  if (!fs::is_directory(fs::symlink_status(source, error))) {
    *reason = "the package folder " + source.string() + " is not a folder";
    return false;
  }
  return CopyEntries(source, target, leftOut, reason);
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
