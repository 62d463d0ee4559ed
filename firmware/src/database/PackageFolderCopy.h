// The copy of an unpacked package folder into the database: plain files and folders only.
// A link anywhere in the package refuses the whole copy, and a failed copy leaves nothing.
#pragma once

#include <filesystem>
#include <string>

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

// Copies `source` (a folder) to `target`, which must not exist yet. False with `reason` when
// the source holds a link or anything but files and folders, or a copy step fails; the
// partial target is removed then.
bool CopyPackageFolder(const std::filesystem::path& source, const std::filesystem::path& target, std::string* reason);

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
