/*
 * Builds the display text of a path: quotes go first, then the form is converted, then blanks are
 * replaced.
 */
#include "modem_gui/src/shell/shown_path.h"

#include "platform/fs/paths.h"

namespace quorvane {

std::u16string ShownPath(const std::u16string& pathText) {
  std::u16string unquoted;
  for (char16_t unit : pathText) {
    if (unit != u'"') unquoted.push_back(unit);
  }
  // Empty or quotes-only input returns here and skips both conversions.
  if (unquoted.empty()) return unquoted;
  std::u16string shown = platform::fs::ToWindowsPath(platform::fs::ToNativePath(unquoted));
  for (char16_t& unit : shown) {
    if (unit == u' ') unit = u'\u00A0';
  }
  return shown;
}

}  // namespace quorvane
