// The object behind a file HANDLE: one open file description and what it was opened for.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/kernel_object.h"
#include "platform/types.h"

namespace platform::fs {

struct LockedRange {
  std::uint64_t offset;
  std::uint64_t length;
};

class FileObject final : public KernelObject {
 public:
  FileObject(int descriptor, DWORD access) : descriptor_(descriptor), access_(access) {}
  ~FileObject() override;  // closing the descriptor drops its share markers and byte-range locks

  int descriptor() const { return descriptor_; }
  bool CanRead() const;
  bool CanWrite() const;

  // Ranges this handle has locked, so it can refuse its own overlaps and unlock exact ranges.
  std::mutex rangesMutex;
  std::vector<LockedRange> lockedRanges;

 private:
  int descriptor_;
  DWORD access_;
};

// The file object behind a handle; null with last error 6 for a null or non-file handle.
FileObject* AsFile(HANDLE handle);

}  // namespace platform::fs
