// Files through handles, with the Win32 calls' arguments and results.
//
// Share modes are honoured between every process that opens files through this layer: an open
// whose access another open does not share, or whose share mode excludes another open's access,
// fails with last error 32 (ERROR_SHARING_VIOLATION). Byte-range locks are exclusive and fail at
// once with 33 (ERROR_LOCK_VIOLATION) when another handle holds an overlapping range.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

namespace platform::fs {

// Null with the last error on failure (2 missing file, 3 missing folder, 5 access denied,
// 32 sharing violation, 80 CREATE_NEW on an existing file). OPEN_ALWAYS and CREATE_ALWAYS on an
// existing file succeed with last error 183, else 0. The path is a Windows path text (UTF-8).
HANDLE CreateFile(std::string_view path, DWORD desiredAccess, DWORD shareMode,
                  DWORD creationDisposition, DWORD flagsAndAttributes);

bool ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead);
bool WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten);
bool SetFilePointerEx(HANDLE file, std::int64_t distance, std::uint64_t* newPosition, DWORD moveMethod);
bool GetFileSizeEx(HANDLE file, std::uint64_t* size);
bool SetEndOfFile(HANDLE file);
bool FlushFileBuffers(HANDLE file);
bool LockFile(HANDLE file, std::uint64_t offset, std::uint64_t length);
bool UnlockFile(HANDLE file, std::uint64_t offset, std::uint64_t length);

// INVALID_FILE_ATTRIBUTES with the last error when the path does not exist.
// A folder is FILE_ATTRIBUTE_DIRECTORY; a file is FILE_ATTRIBUTE_READONLY when its owner may not
// write it, else FILE_ATTRIBUTE_NORMAL (no archive bit is kept). As on Windows, a read-only file
// refuses opens for writing and deletion (5) even where Linux would allow them.
DWORD GetFileAttributes(std::string_view path);
bool DeleteFile(std::string_view path);  // 5 for a folder or a read-only file, 2 when missing
bool MoveFileEx(std::string_view from, std::string_view to, DWORD flags);  // 183 without the replace flag

// As MoveFileEx with MOVEFILE_REPLACE_EXISTING, for a caller that must not wait for the disk (a
// log moving its full file aside while its writers wait). Replacing a name in one rename frees the
// replaced file's blocks and starts writing out the moved file's data before the call returns;
// here the names are swapped and the replaced file's new name removed while `*replaced` keeps it
// open, so its blocks are freed when that handle is closed, and the moved file's data is written
// when its owner flushes it. `*replaced` is null when `to` did not exist or the move had to be
// made by MoveFileEx (another file system, a target that is no plain file); the caller closes it.
bool MoveFileKeepingReplaced(std::string_view from, std::string_view to, HANDLE* replaced);

}  // namespace platform::fs
