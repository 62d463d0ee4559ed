/*
 * Looks up a per-user or machine-wide data folder in the registry and builds the product's folder
 * path below it.
 */
#include "ShellFolders.h"

#include "platform/registry/registry.h"

namespace shell_folders {
namespace {
constexpr std::size_t kMaxPath = 260;
constexpr char16_t kShellFoldersKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
}  // namespace

bool Read(bool perUser, std::u16string* folder) {
  HKEY key = nullptr;
  if (platform::registry::RegOpenKeyEx(perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, kShellFoldersKey, 0,
                                       KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  std::u16string value;
  const LONG result =
      platform::registry::QueryStringValue(key, perUser ? u"Local AppData" : u"Common AppData", &value);
  // Closed before the result is examined, so the failure return below does not leak the key.
  platform::registry::RegCloseKey(key);
  // The longest accepted path has 259 characters. On every failure `folder` is left as the caller
  // had it.
  if (result != ERROR_SUCCESS || value.size() >= kMaxPath) {
    return false;
  }
  *folder = value;
  return true;
}

std::u16string WithCompanyAndProduct(const std::u16string& folder, const std::u16string& company,
                                     const std::u16string& product) {
  return folder + u"\\" + company + u"\\" + product;
}

}  // namespace shell_folders
