// Whether a library found by the plug-in scan may be loaded into this process: loading it runs
// its code as whoever runs the program, so it and its folder must be out of other users' reach.
#pragma once

#include <string>

namespace kalvex {

// Empty when the library at `osPath` (a native path) may be loaded; otherwise why not. The
// library, what a link leads to, and the folders holding both must be owned by the effective
// user or root and not writable by group or others.
std::string PluginUntrustedReason(const std::string& osPath);

}  // namespace kalvex
