// Loading libraries at run time: LoadLibrary, GetProcAddress, FreeLibrary.
//
// "X.dll" is the shared library "libX.so" (a name without an extension gets ".dll" first, as on
// Windows). A bare name is looked up in the program's own folder first, then along the system's
// library search path; a name with a folder is opened there only (Windows path, converted).
#pragma once

#include <string_view>

#include "platform/types.h"

namespace platform::dynlib {
class Module;
}

using HMODULE = platform::dynlib::Module*;
using FARPROC = void (*)();

namespace platform::dynlib {

// Null with last error 126 (ERROR_MOD_NOT_FOUND) when no such library loads.
HMODULE LoadLibrary(std::string_view fileName);
HMODULE LoadLibrary(std::u16string_view fileName);
// Null with 127 (ERROR_PROC_NOT_FOUND) for a name the library does not export; 6 for a null module.
// The library open on `fd` (the caller keeps and closes the descriptor): the very file the caller
// opened and checked, whatever its path names by now. Null with 126 when it does not load.
HMODULE LoadLibraryFromDescriptor(int fd);
FARPROC GetProcAddress(HMODULE module, const char* procName);
bool FreeLibrary(HMODULE module);

// The file name a library name stands for on this system ("Orsolet.dll" -> "libOrsolet.so").
std::string SharedObjectName(std::string_view fileName);

}  // namespace platform::dynlib
