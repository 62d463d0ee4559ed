// A profile file as a whole: read at once, and replaced at once (a temporary file in the same
// folder, flushed, then renamed over it), so a process that polls the file while another writes
// it reads either the old or the new text, never a mix or an empty file.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform::ini {

// The Windows path text (UTF-8) a profile call's file name stands for: a name without a folder
// lies in the Windows folder, as the profile calls look for it there.
std::string ProfilePath(std::u16string_view fileName);

// ERROR_SUCCESS with the file's bytes, else the Win32 error of the open or read (2 when missing).
DWORD ReadProfileFile(std::string_view path, std::string* content);

// Replaces the file's content whole; ERROR_SUCCESS or the Win32 error of the failing step (the
// temporary file is removed on failure and the file is left as it was).
DWORD ReplaceProfileFile(std::string_view path, std::string_view content);

}  // namespace platform::ini
