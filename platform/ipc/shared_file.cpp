#include "platform/ipc/shared_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error/last_error.h"
#include "platform/fs/lock_file.h"

namespace platform::ipc {
namespace {

constexpr std::uint32_t kMagic = 0x4F56524Bu;  // "KRVO"
constexpr mode_t kOwnerOnly = 0600;

// The namespace lock this thread holds, so a nested NamespaceLock on it does not deadlock.
thread_local const std::string* heldNamespaceLock = nullptr;

bool HasNoLiveHolder(int fd) { return fs::FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0; }

bool WriteFresh(int fd, ObjectKind kind, const SharedFile::CreateRequest& create) {
  const FileHeader header{kMagic, static_cast<std::uint32_t>(kind), create.dataSize};
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, kDataOffset + static_cast<off_t>(create.dataSize)) != 0 ||
      pwrite(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    error::SetLastErrorFromErrno();
    return false;
  }
  if (!create.initialise) return true;
  auto data = MappedData::Map(fd, create.dataSize);
  return data != nullptr && create.initialise(data->data());
}

std::optional<FileHeader> ReadHeader(int fd) {
  FileHeader header{};
  if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) || header.magic != kMagic) {
    return std::nullopt;
  }
  return header;
}

}  // namespace

NamespaceLock::NamespaceLock(const std::string& lockFile) {
  if (heldNamespaceLock != nullptr && *heldNamespaceLock == lockFile) return;
  // The lock file may be removed by whoever cleans a namespace up: the holder takes the lock
  // again on the file then at the path.
  held_.emplace(AT_FDCWD, lockFile);
  if (held_->error() != 0) return;  // the operations then run unserialised and report their own errors
  previous_ = heldNamespaceLock;
  heldNamespaceLock = &lockFile;
  outer_ = true;
}

NamespaceLock::~NamespaceLock() {
  if (outer_) heldNamespaceLock = previous_;
}

std::unique_ptr<SharedFile> SharedFile::Open(const NamespaceLock& /*held*/, const ObjectPaths& paths,
                                             ObjectKind kind, const std::optional<CreateRequest>& create,
                                             bool* created) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  const int fd = open(paths.objectFile.c_str(), flags, kOwnerOnly);
  if (fd < 0) {
    error::SetLastErrorFromErrno();  // ENOENT -> 2, EACCES -> 5
    return nullptr;
  }
  // The folder is ours alone; an object that is not (root may still have planted it) is never
  // joined.
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    error::SetLastError(ERROR_ACCESS_DENIED);
    close(fd);
    return nullptr;
  }
  std::uint64_t dataSize = 0;
  if (HasNoLiveHolder(fd)) {
    if (!create || !WriteFresh(fd, kind, *create)) {
      if (!create) error::SetLastError(ERROR_FILE_NOT_FOUND);  // stale: nobody holds it any more
      unlink(paths.objectFile.c_str());
      close(fd);
      return nullptr;
    }
    dataSize = create->dataSize;
    *created = true;
  } else {
    const auto header = ReadHeader(fd);
    if (!header || header->kind != static_cast<std::uint32_t>(kind)) {
      error::SetLastError(ERROR_INVALID_HANDLE);
      close(fd);
      return nullptr;
    }
    dataSize = header->dataSize;
    *created = false;
  }
  // Only exclusive holds are taken, and only under the namespace lock we hold: this never blocks.
  fs::FlockRetrying(fd, LOCK_SH);
  return std::unique_ptr<SharedFile>(new SharedFile(fd, paths, dataSize));
}

std::unique_ptr<SharedFile> SharedFile::CreateAnonymous(ObjectKind kind, const CreateRequest& create) {
  const int fd = memfd_create("korvo-mapping", MFD_CLOEXEC);
  if (fd < 0) {
    error::SetLastErrorFromErrno();
    return nullptr;
  }
  if (!WriteFresh(fd, kind, create)) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SharedFile>(new SharedFile(fd, std::nullopt, create.dataSize));
}

SharedFile::~SharedFile() {
  if (paths_) {
    const NamespaceLock lock(paths_->namespaceLock);
    fs::FlockRetrying(fd_, LOCK_UN);
    if (HasNoLiveHolder(fd_) && fs::IsEntryOf(AT_FDCWD, paths_->objectFile, fd_)) unlink(paths_->objectFile.c_str());
  }
  close(fd_);
}

std::unique_ptr<SharedFile> SharedFile::Reopen() const {
  // A dup would share this hold's open file description and with it the flock.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const int fd = open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error::SetLastErrorFromErrno();
    return nullptr;
  }
  fs::FlockRetrying(fd, LOCK_SH);  // we already hold it shared, so nobody holds it exclusively
  return std::unique_ptr<SharedFile>(new SharedFile(fd, paths_, dataSize_));
}

std::unique_ptr<MappedData> MappedData::Map(int fd, std::uint64_t size) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, kDataOffset);
  if (data == MAP_FAILED) {
    error::SetLastErrorFromErrno();
    return nullptr;
  }
  return std::unique_ptr<MappedData>(new MappedData(data, size));
}

MappedData::~MappedData() { munmap(data_, size_); }

}  // namespace platform::ipc
