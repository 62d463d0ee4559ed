// Zip archives as the shell's zip folders offer them: an empty archive, files copied or moved
// into it, and everything copied out of it into a folder.
//
// Paths are native (callers convert Windows path texts with platform::fs::ToNativePath).
// Results carry a Win32 code and the reason in words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/types.h"

namespace platform::zip {

struct Result {
  DWORD error = ERROR_SUCCESS;
  std::string reason;  // UTF-8: what failed and why
  bool ok() const { return error == ERROR_SUCCESS; }
};

// The empty archive: the 22-byte end-of-central-directory record with no entries.
inline constexpr std::size_t kEmptyArchiveSize = 22;

// Writes the empty archive to `archive`, replacing any file there.
Result CreateEmptyArchive(const std::filesystem::path& archive);

// The files (never folders) that a Windows wildcard pattern matches: "C:\x\*.log" style, with "*"
// and "?" in its last component, compared without regard to ASCII case; "*.*" matches every
// name. The folder part goes through platform::fs::ToNativePath. Sorted by name.
std::vector<std::filesystem::path> MatchFiles(std::u16string_view windowsPattern);

// How AddFiles deflates large files: cut into blocks that several threads deflate side by side
// into one ordinary deflate stream. Smaller files, and every file when only one CPU is usable, go
// through libzip's own deflate. Both use deflate's usual level 6.
struct BlockCompression {
  std::size_t blockBytes = 128 * 1024;
  unsigned threads = 0;                        // 0: the CPUs this process may run on, at most 8
  std::uint64_t fromBytes = std::uint64_t{1} << 20;  // files smaller than this go through libzip's deflate
};

// Adds each file to `archive` (an existing archive, e.g. the empty one; created when missing)
// under its file name, replacing an entry of that name, compressed with deflate. Nothing is
// written unless every file can be read: a missing file fails the call (ERROR_FILE_NOT_FOUND)
// and leaves the archive as it was. With `move`, the sources are deleted only after the archive
// has been written completely.
Result AddFiles(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& files,
                bool move, const BlockCompression& compression = {});

// What one unpack may write. An archive of a few megabytes can claim, or really hold, gigabytes.
struct ExtractLimits {
  std::uint64_t maxEntries = 65535;
  std::uint64_t maxEntryBytes = std::uint64_t{1} << 30;  // uncompressed, per entry
  std::uint64_t maxTotalBytes = std::uint64_t{2} << 30;  // uncompressed, all entries together
  // Uncompressed to compressed, for entries larger than `ratioFloorBytes`; past deflate's own
  // limit (about 1032:1), so only other methods' bombs reach it.
  std::uint64_t maxRatio = 1100;
  std::uint64_t ratioFloorBytes = std::uint64_t{1} << 20;
};

// Extracts every entry of `archive` into the existing `folder`, replacing files there. Archives
// come from outside: before anything is written, every entry is checked, and an entry that would
// land outside `folder` (a ".." component, an absolute or drive path, a symbolic link, or a path
// through a symbolic link already in `folder`), too many entries, or declared sizes or a ratio
// past `limits` fail the whole unpack (ERROR_INVALID_DATA) with nothing written. Entries are
// written to temporaries and put in place once all are complete; an entry that turns out longer
// than declared or than the limits fails the unpack too, and every temporary and folder it made
// is removed again (files already in `folder` are left as they were).
Result ExtractAll(const std::filesystem::path& archive, const std::filesystem::path& folder,
                  const ExtractLimits& limits = {});

}  // namespace platform::zip
