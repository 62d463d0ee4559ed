// The device-monitor test driver apart from main(): loads the monitor library, enables
// core-dump collection into a folder and runs the monitor.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orsolettest {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNoLibrary = -1;
inline constexpr int kExitNoEntryPoint = 1;  // the library lacks an entry point
inline constexpr int kExitRefused = 2;       // an entry point answered 0

inline constexpr const char* kLibraryName = "Orsolet.dll";

// `libraryName` is what is loaded: the library's name, or a path to another build of it.
int RunOrsolettest(const std::vector<std::string>& arguments, const std::string& libraryName, std::ostream& out,
                   std::ostream& err);

}  // namespace orsolettest
