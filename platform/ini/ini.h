// Private profile files (".ini"): the Windows profile calls, with the rules their callers rely on.
//
// Sections and keys are found without regard to case. A missing file, section or key gives the
// default (last error 2). Values are read trimmed of blanks, with surrounding matching quotes
// dropped; a read keeps at most size - 1 characters and always terminates the buffer. A write
// puts "key=value" in place of the key's line, or at the end of its section, or appends the
// section; every other line stays byte for byte. Each write replaces the file whole through a
// temporary file and a rename, so another process polling the file never reads half of it; the
// file keeps its mode. Writers of one user in any process take turns (a lock file in the user's own
// folder of the stand-in root, there only during a write: nothing another user makes beside the
// file can block a write), so none loses another's change; a temporary left by a killed writer
// is removed by the next write.
// A file name without a folder lies in the Windows folder of the stand-in root; file names are
// Windows path texts. Files are UTF-8 text.
#pragma once

#include "platform/types.h"

namespace platform::ini {

// Copies the value of `keyName` in section `appName` (or `defaultValue`, null meaning "", trailing
// blanks dropped) into `returnedString` and answers the number of characters copied, without the
// terminator; a value cut to fit answers size - 1. A null `appName` lists the section names and a
// null `keyName` the section's keys, each name terminated and the list ended by a second
// terminator; a list cut to fit answers size - 2.
DWORD GetPrivateProfileString(const char16_t* appName, const char16_t* keyName, const char16_t* defaultValue,
                              char16_t* returnedString, DWORD size, const char16_t* fileName);

// The value as a decimal number (leading sign allowed, reading stops at the first non-digit, no
// digits gives 0); `defaultValue` when the file, section or key is missing.
UINT GetPrivateProfileInt(const char16_t* appName, const char16_t* keyName, int defaultValue,
                          const char16_t* fileName);

// Writes "keyName=string" into section `appName`, creating the file and the section when missing.
// A null `string` deletes the key, a null `keyName` the whole section. All three null only
// flushes (nothing is cached here) and, as on Windows, answers FALSE. A name or value holding a
// line break is refused (ERROR_INVALID_PARAMETER): it would turn into lines of its own. A read-only
// file is left as it is (ERROR_ACCESS_DENIED).
BOOL WritePrivateProfileString(const char16_t* appName, const char16_t* keyName, const char16_t* string,
                               const char16_t* fileName);

}  // namespace platform::ini
