// One hold on a named object's file, and the protocol that keeps names free of stale state.
//
// Every open handle (and every view) holds a shared flock on its own open file description.
// Create, open and close run under an exclusive flock of the namespace's lock file, so a
// newcomer never races a closer. An exclusive flock that succeeds on an object file therefore
// means no live holder: the content is new or left by a dead process, and is set up afresh.
// flocks die with their process, so a crash leaves nothing that looks alive.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/fs/lock_file.h"
#include "platform/ipc/object_name.h"
#include "platform/types.h"

namespace platform::ipc {

enum class ObjectKind : std::uint32_t { Mutex = 1, Event = 2, Semaphore = 3, Mapping = 4 };

// The header page in front of the data; the data starts page-aligned so it maps directly.
struct FileHeader {
  std::uint32_t magic;
  std::uint32_t kind;
  std::uint64_t dataSize;
};
inline constexpr off_t kDataOffset = 4096;

// Holds the namespace lock while it lives. Re-entrant on one thread (a failing create closes
// its half-made hold while it still holds the lock).
class NamespaceLock {
 public:
  explicit NamespaceLock(const std::string& lockFile);
  ~NamespaceLock();
  NamespaceLock(const NamespaceLock&) = delete;
  NamespaceLock& operator=(const NamespaceLock&) = delete;

 private:
  std::optional<fs::HeldLockFile> held_;  // the outermost hold on this thread only
  bool outer_ = false;
  const std::string* previous_ = nullptr;
};

class SharedFile {
 public:
  struct CreateRequest {
    std::uint64_t dataSize;
    // Sets up the data of a fresh object (already zero-filled); false with the last error set.
    std::function<bool(void* data)> initialise;
  };

  // Opens (with `create`: creates when missing or stale) the object under the namespace lock
  // the caller holds. Null with the last error: 2 missing, 6 another kind, 5 access, ...
  // `created` tells whether the content was set up just now.
  static std::unique_ptr<SharedFile> Open(const NamespaceLock& held, const ObjectPaths& paths, ObjectKind kind,
                                          const std::optional<CreateRequest>& create, bool* created);
  // An object with no name: private to this process and whatever views it hands out.
  static std::unique_ptr<SharedFile> CreateAnonymous(ObjectKind kind, const CreateRequest& create);

  // Runs the close protocol: the last holder anywhere removes the file.
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // A further hold of its own (as a view keeps), on a new open file description.
  std::unique_ptr<SharedFile> Reopen() const;

  int fd() const { return fd_; }
  std::uint64_t dataSize() const { return dataSize_; }

 private:
  SharedFile(int fd, std::optional<ObjectPaths> paths, std::uint64_t dataSize)
      : fd_(fd), paths_(std::move(paths)), dataSize_(dataSize) {}

  int fd_;
  std::optional<ObjectPaths> paths_;  // none for an anonymous mapping
  std::uint64_t dataSize_;
};

// Maps the data part of an object's file read-write and shared.
class MappedData {
 public:
  // Null with the last error when the mapping fails.
  static std::unique_ptr<MappedData> Map(int fd, std::uint64_t size);
  ~MappedData();
  MappedData(const MappedData&) = delete;
  MappedData& operator=(const MappedData&) = delete;
  void* data() const { return data_; }

 private:
  MappedData(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_;
  std::size_t size_;
};

}  // namespace platform::ipc
