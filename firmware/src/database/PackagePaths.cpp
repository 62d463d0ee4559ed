/*
 * Checks path texts before they are used on disk, by splitting them into components and judging
 * each one. IsSafeRelativeName works on the text alone, while IsInsideFolder also asks the file
 * system about links. Both accept a null `reason`.
 */
#include "PackagePaths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/fs/paths.h"
#include "platform/text/ascii_case.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

bool IsUnsafeComponent(const std::u16string& component) {
  return component.empty() || component == u"." || component == u"..";
}

// Rebuilds the first `count` components: "C:", "db", "a" with count 2 gives "C:\db".
std::u16string JoinComponents(const std::vector<std::u16string>& components, std::size_t count) {
  std::u16string joined;
  for (std::size_t index = 0; index < count; ++index) {
    if (index > 0) joined += u'\\';
    joined += components[index];
  }
  return joined;
}

}  // namespace

bool IsSafeRelativeName(CTString name, std::string* reason) {
  const std::u16string text = static_cast<std::u16string>(name);
  auto refuse = [reason](const char* why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  if (text.empty()) return refuse("the name is empty");
  if (text.front() == u'\\' || text.front() == u'/') return refuse("the name is an absolute path");
  // Catches "C:x", which has no leading slash and yet names a drive.
  if (text.find(u':') != std::u16string::npos) return refuse("the name holds a drive or stream colon");
  // A trailing slash leaves an empty last component, so "a\" is refused although "a" passes.
  for (const std::u16string& component : SplitPathComponents(text)) {
    if (component == u"..") return refuse("the name climbs out of its folder with \"..\"");
    if (IsUnsafeComponent(component)) return refuse("the name has an empty or \".\" component");
  }
  return true;
}

bool IsInsideFolder(CTString path, CTString folder, std::string* reason) {
  auto refuse = [reason](const char* why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  // "C:\db\" splits into "C:", "db" and an empty text; without dropping that last one, no path
  // below the folder would match it.
  std::vector<std::u16string> base = SplitPathComponents(static_cast<std::u16string>(folder));
  while (base.size() > 1 && base.back().empty()) base.pop_back();
  const std::vector<std::u16string> target = SplitPathComponents(static_cast<std::u16string>(path));
  // The split yields at least one component, so an empty folder arrives as a single empty text;
  // "\" is reduced to the same and refused too.
  if (base.empty() || (base.size() == 1 && base.front().empty())) return refuse("the folder is empty");
  if (target.size() <= base.size()) return refuse("the path does not lie below the folder");
  for (std::size_t index = 0; index < base.size(); ++index) {
    if (!platform::text::EqualsNoCaseAscii(base[index], target[index])) {
      return refuse("the path does not lie below the folder");
    }
  }
  for (std::size_t index = base.size(); index < target.size(); ++index) {
    if (target[index] == u"..") return refuse("the path climbs out of the folder with \"..\"");
    if (IsUnsafeComponent(target[index])) return refuse("the path has an empty or \".\" component");
  }
  // A link below the folder could point anywhere; the folder itself is the caller's.
  for (std::size_t count = base.size() + 1; count <= target.size(); ++count) {
    std::error_code error;
    const std::filesystem::path native = platform::fs::ToNativePath(JoinComponents(target, count));
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(native, error))) {
      return refuse("the path runs through a symbolic link");
    }
  }
  return true;
}

CTString LastPathComponent(CTString path) {
  const std::u16string text = static_cast<std::u16string>(path);
  const std::size_t separator = text.find_last_of(u"\\/");
  return separator == std::u16string::npos ? CTString() : CTString(text.substr(separator + 1));
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
