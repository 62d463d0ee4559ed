// Byte-range locks on file handles.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/fs/file_object.h"
#include "platform/fs/share_locks.h"

namespace platform::fs {
namespace {

constexpr DWORD kErrorNotLocked = 158;  // ERROR_NOT_LOCKED

bool Fail(DWORD code) {
  error::SetLastError(code);
  return false;
}

bool Overlaps(const LockedRange& range, std::uint64_t offset, std::uint64_t end) {
  const std::uint64_t rangeEnd = range.offset + std::min(range.length, UINT64_MAX - range.offset);
  return range.length != 0 && offset < rangeEnd && range.offset < end;
}

// The record-lock range for a Windows range: a range reaching past the share markers (such as
// "the whole file", length ~0) is cut off just below them.
std::int64_t ClampedEnd(std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t end = offset + std::min(length, UINT64_MAX - offset);
  return static_cast<std::int64_t>(std::min<std::uint64_t>(end, kShareMarkerBase));
}

}  // namespace

bool LockFile(HANDLE handle, std::uint64_t offset, std::uint64_t length) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    return false;
  }
  if (offset >= static_cast<std::uint64_t>(kShareMarkerBase)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::uint64_t end = offset + std::min(length, UINT64_MAX - offset);
  std::lock_guard lock(file->rangesMutex);
  // Windows refuses an overlap with the handle's own locks as well; record locks of one
  // descriptor would merge silently, so the handle checks its own list.
  for (const LockedRange& range : file->lockedRanges) {
    if (length != 0 && Overlaps(range, offset, end)) {
      return Fail(ERROR_LOCK_VIOLATION);
    }
  }
  if (length != 0) {
    const DWORD result =
        LockRange(file->descriptor(), static_cast<std::int64_t>(offset), ClampedEnd(offset, length));
    if (result != ERROR_SUCCESS) {
      return Fail(result);
    }
  }
  file->lockedRanges.push_back({offset, length});
  return true;
}

bool UnlockFile(HANDLE handle, std::uint64_t offset, std::uint64_t length) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    return false;
  }
  std::lock_guard lock(file->rangesMutex);
  auto& ranges = file->lockedRanges;
  const auto found = std::find_if(ranges.begin(), ranges.end(), [&](const LockedRange& range) {
    return range.offset == offset && range.length == length;
  });
  if (found == ranges.end()) {
    return Fail(kErrorNotLocked);
  }
  ranges.erase(found);
  if (length != 0) {
    UnlockRange(file->descriptor(), static_cast<std::int64_t>(offset), ClampedEnd(offset, length));
  }
  return true;
}

}  // namespace platform::fs
