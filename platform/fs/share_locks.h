// Share modes and byte-range locks between open file descriptions, in any process.
//
// Each open records what it does and what it refuses as shared open-file-description locks on
// single marker bytes far beyond any real data: "opened with read access", "with write access",
// "denies read", "denies write". An open is checked against the markers of every other open of
// the same file, the way file servers do it. Checks and the setting of markers are serialized
// per file by a short flock() on the new descriptor, so two racing opens see each other.
// Byte-range locks live below the marker area and are checked under the same guard.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform::fs {

// Above every lockable byte: byte ranges are clamped below it.
inline constexpr std::int64_t kShareMarkerBase = std::int64_t{1} << 62;

// 0 when the open may proceed (its markers are then held by `descriptor`), 32 when another open
// of the file conflicts, or the Win32 number of a system failure. An open without read or write
// access takes part in no share check, as on Windows. `descriptor` must be readable; a
// descriptor that is not (a file its owner may write but not read) is left unchecked.
DWORD AcquireShareMarkers(int descriptor, bool readable, DWORD access, DWORD shareMode);

// 0, 33 when another descriptor holds a lock overlapping [offset, end), or a Win32 number.
DWORD LockRange(int descriptor, std::int64_t offset, std::int64_t end);
void UnlockRange(int descriptor, std::int64_t offset, std::int64_t end);

}  // namespace platform::fs
