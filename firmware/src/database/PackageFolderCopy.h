// The copy of an unpacked package folder into the database: plain files and folders only.
// A link anywhere in the package refuses the whole copy.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

// Copies what the folder `source` holds into `target`, a folder the caller has just made for it
// (so nothing there can be overwritten), leaving out the entry `leftOut` at the top of the
// source (the import's own mark). False with `reason` when the source holds a link or anything
// but files and folders, or a copy step fails; what was copied stays for the caller, whose
// folder it is, to remove.
bool CopyPackageContents(const std::filesystem::path& source, const std::filesystem::path& target,
                         std::string_view leftOut, std::string* reason);

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
