// Paths that come from a package or a list stay inside the folder they are meant for: a name
// read from a list, a package folder's name and a location handed back for deletion are all
// checked here before anything is read, copied or deleted.
#pragma once

#include <string>
#include <vector>

#include "Mendrake/CTString.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

// The components of a path, either slash separating (as the platform converts both); empty
// components are kept, so callers can refuse them.
template <class Text>
std::vector<Text> SplitPathComponents(const Text& path) {
  std::vector<Text> components;
  Text current;
  for (auto unit : path) {
    if (unit == '\\' || unit == '/') {
      components.push_back(current);
      current.clear();
    } else {
      current.push_back(unit);
    }
  }
  components.push_back(current);
  return components;
}

// A name relative to a folder: not empty, not absolute, no drive or stream colon, no empty,
// "." or ".." component. On refusal `reason` says why.
bool IsSafeRelativeName(CTString name, std::string* reason);

// `path` lies strictly below `folder`, component by component (no "..", compared without
// regard to case as Windows paths are), and no component below `folder` is a symbolic link.
bool IsInsideFolder(CTString path, CTString folder, std::string* reason);

// The text after the last separator ("\" or "/") of a path; empty when it has none or ends with one.
CTString LastPathComponent(CTString path);

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
