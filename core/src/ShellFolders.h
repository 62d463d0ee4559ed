// The data folders the system names in the registry's "Shell Folders" key.
#pragma once

#include <string>

namespace shell_folders {

// "Local AppData" of the current user, or "Common AppData" of the machine; false when the key
// or value cannot be read or the folder is longer than a Windows path may be.
bool Read(bool perUser, std::u16string* folder);

// "<folder>\<company>\<product>".
std::u16string WithCompanyAndProduct(const std::u16string& folder, const std::u16string& company,
                                     const std::u16string& product);

}  // namespace shell_folders
