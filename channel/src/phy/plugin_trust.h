// Whether a library found by the plug-in scan may be loaded into this process: loading it runs
// its code as whoever runs the program, so it, and every folder on the way to it, must be out of
// other users' reach. What is checked is what is loaded: the folders are opened one by one from
// "/" by descriptor, the library by descriptor below the last of them, and the library is loaded
// through that descriptor, so no folder or file swapped in after the check can take its place.
#pragma once

#include <string>

namespace kalvex {

// A plug-in library opened for loading, or why it may not be loaded.
struct TrustedPlugin {
  int fd = -1;         // open on the checked library; -1 when refused
  std::string reason;  // why it was refused
};

// Opens the library at `osPath` (a native path) when it may be loaded: the library (or the file
// its link leads to) is a regular file owned by the effective user or root and not writable by
// group or others; so is the folder holding it (and the folder holding the link); every folder
// above those is owned by the effective user or root and writable by group or others only when
// sticky (as /tmp is, where no one may move another's entry). The caller closes the descriptor.
TrustedPlugin OpenTrustedPlugin(const std::string& osPath);

}  // namespace kalvex
