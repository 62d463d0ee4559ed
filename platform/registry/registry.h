// Registry keys and values, with the Win32 calls' arguments and result codes.
//
// The per-user hive (HKEY_CURRENT_USER) and the machine hive (HKEY_LOCAL_MACHINE) are files under
// the stand-in root: <root>/registry/HKCU.<login>.hive and <root>/registry/HKLM.hive. Key paths
// and value names compare without regard to case, as on Windows; the spelling a key or value was
// created with is kept. Every change is made under the hive's lock and appended to its file (now and
// then the file is written again whole, through a temporary file and a rename), so several
// processes may read and write one hive at once, and a process killed at any moment loses no
// change made before.
//
// Results are Win32 codes (LONG): ERROR_SUCCESS; ERROR_FILE_NOT_FOUND (2) for a missing key or
// value; ERROR_ACCESS_DENIED (5) for a write through a key opened without write access or a hive
// the file system refuses; ERROR_INVALID_HANDLE (6); ERROR_INVALID_PARAMETER (87); ERROR_MORE_DATA
// (234) when a value does not fit the caller's buffer.
//
// A hive that does not exist yet holds the values Windows always has that callers read: the
// "Shell Folders" key's "Local AppData" (per user) and "Common AppData" (machine), pointing at the
// stand-in root's known folders.
#pragma once

#include <string>
#include <string_view>

#include "platform/error/last_error.h"
#include "platform/types.h"

// An open registry key; the two predefined roots are always open and never closed.
struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

namespace platform::registry {

// Opens an existing key below `root` ("Software\Korvo\Ostrand"; an empty path opens `root` again).
// `options` is carried for signature fidelity and must be 0.
LONG RegOpenKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM desired, HKEY* result);

// Opens the key, creating it and every missing level first. `disposition` (may be null) tells
// REG_CREATED_NEW_KEY from REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM desired, HKEY* result,
                    DWORD* disposition);

LONG RegCloseKey(HKEY key);

// Deletes the key below `root` with its values and every key below it, in one write of the hive.
// An empty `subKey` empties `root` itself (its values and keys go, the key stays). `root` needs
// delete, enumerate and query access (KEY_ALL_ACCESS has them; KEY_READ and KEY_WRITE do not).
// Handles still open on a deleted key find it missing (ERROR_FILE_NOT_FOUND).
LONG RegDeleteTree(HKEY root, std::u16string_view subKey);

// As on Windows: `type` and `data` may be null; `dataSize` is in bytes, in and out. With `data`
// null the size is reported; a buffer too small gives ERROR_MORE_DATA with the needed size.
// A REG_SZ value is UTF-16 with its terminating null counted in the size. An empty name is the
// key's default value.
LONG RegQueryValueEx(HKEY key, std::u16string_view valueName, DWORD* type, BYTE* data, DWORD* dataSize);

// Stores `dataSize` bytes of `data` as given (a REG_SZ caller passes the terminating null too).
LONG RegSetValueEx(HKEY key, std::u16string_view valueName, DWORD type, const BYTE* data, DWORD dataSize);

// Typed conveniences over the two calls above. Reading a value of another type (or a REG_DWORD
// whose size is not 4) gives ERROR_INVALID_DATA and leaves `value` unchanged. A REG_SZ or
// REG_EXPAND_SZ value is read up to its first null.
LONG QueryDwordValue(HKEY key, std::u16string_view valueName, DWORD* value);
LONG QueryStringValue(HKEY key, std::u16string_view valueName, std::u16string* value);
LONG SetDwordValue(HKEY key, std::u16string_view valueName, DWORD value);
LONG SetStringValue(HKEY key, std::u16string_view valueName, std::u16string_view value);

}  // namespace platform::registry
