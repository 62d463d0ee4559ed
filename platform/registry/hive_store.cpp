#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error/last_error.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/paths.h"
#include "platform/fs/temporary_files.h"
#include "platform/owned_fd.h"
#include "platform/text/codec.h"

namespace platform::registry {
namespace {

std::filesystem::path HiveFolder() { return fs::RootFolder() / "registry"; }

// The values every Windows installation has and that callers read: the known folders.
Hive SeededHive(HiveId id) {
  constexpr std::u16string_view kShellFolders = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  Hive hive;
  HiveKey* key = nullptr;
  hive.CreateKey(kShellFolders, &key);
  const bool perUser = id == HiveId::kCurrentUser;
  const std::filesystem::path folder =
      fs::KnownFolderPath(perUser ? fs::KnownFolder::kLocalAppData : fs::KnownFolder::kCommonAppData);
  const std::u16string text = text::Utf8ToUtf16(folder.string());
  HiveValue value{perUser ? u"Local AppData" : u"Common AppData", 1, {}};
  for (const char16_t unit : text) {
    value.data.push_back(static_cast<BYTE>(unit & 0xFF));
    value.data.push_back(static_cast<BYTE>(unit >> 8));
  }
  value.data.insert(value.data.end(), {0, 0});
  key->SetValue(std::move(value));
  return hive;
}

LONG LastError() { return static_cast<LONG>(error::FromErrno(errno)); }

// Up to `size` bytes from `offset`, fewer when the file ends first.
LONG ReadAt(int fd, off_t offset, std::size_t size, std::string* content) {
  content->resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read = ::pread(fd, content->data() + got, size - got, offset + static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return LastError();
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  content->resize(got);
  return ERROR_SUCCESS;
}

LONG WriteAt(int fd, off_t offset, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::pwrite(fd, content.data(), content.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return LastError();
    content.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return ERROR_SUCCESS;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A hive file as this process last read or wrote it. The file is held open: its inode number is
// then not given to another file, so the same device and inode mean the same file, which only
// ever grows by records until a writer replaces it.
struct LoadedHive {
  OwnedFd pin;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec changed{};
  std::shared_ptr<Hive> hive;  // null while a change is under way or after one failed
  HiveTextPosition position;
};

// The loaded hives, per file, under one lock: so repeated queries of an unchanged hive do not
// parse it again, and of a grown one only the records appended.
struct HiveCache {
  std::mutex lock;
  std::map<std::string, LoadedHive> entries;
};

HiveCache& Cache() {
  static HiveCache cache;
  return cache;
}

// The hive itself when nobody else holds it (no copy of a large hive per change), else a copy:
// a caller given a version keeps it unchanged.
void MakeWritable(std::shared_ptr<Hive>& hive) {
  if (hive.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);  // the last other holder is done with it
    return;
  }
  hive = std::make_shared<Hive>(*hive);
}

// Brings `loaded` up to the file open as `fd`, which stays the caller's.
LONG CatchUp(int fd, LoadedHive& loaded) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return LastError();
  const bool sameFile = loaded.hive && loaded.device == info.st_dev && loaded.inode == info.st_ino;
  if (sameFile && info.st_size == loaded.size && SameTime(info.st_ctim, loaded.changed)) {
    return ERROR_SUCCESS;
  }
  if (sameFile && info.st_size > loaded.size && loaded.position.consumed > 0) {
    // The last byte already read comes along: still an end of line, the file only grew.
    const auto from = static_cast<off_t>(loaded.position.consumed - 1);
    std::string tail;
    if (const LONG read = ReadAt(fd, from, static_cast<std::size_t>(info.st_size - from), &tail); read != ERROR_SUCCESS) {
      return read;
    }
    if (!tail.empty() && tail.front() == '\n') {
      MakeWritable(loaded.hive);
      if (!ReadHiveText(*loaded.hive, loaded.position, std::string_view(tail).substr(1))) {
        return static_cast<LONG>(ERROR_INVALID_DATA);
      }
      loaded.size = from + static_cast<off_t>(tail.size());
      loaded.changed = info.st_ctim;
      return ERROR_SUCCESS;
    }
  }
  std::string content;
  if (const LONG read = ReadAt(fd, 0, static_cast<std::size_t>(info.st_size), &content); read != ERROR_SUCCESS) {
    return read;
  }
  auto hive = std::make_shared<Hive>();
  HiveTextPosition position;
  if (!ReadHiveText(*hive, position, content) || !position.headerRead) {
    return static_cast<LONG>(ERROR_INVALID_DATA);
  }
  OwnedFd pin(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (pin.get() < 0) return LastError();
  loaded = LoadedHive{std::move(pin), info.st_dev, info.st_ino, static_cast<off_t>(content.size()), info.st_ctim,
                      std::move(hive), std::move(position)};
  return ERROR_SUCCESS;
}

std::string FileName(HiveId id) {
  return id == HiveId::kCurrentUser ? "HKCU." + fs::LoginName() + ".hive" : std::string("HKLM.hive");
}

LONG ReadHiveIn(const fs::CheckedFolder& folder, HiveId id, std::shared_ptr<const Hive>* hive) {
  const std::string name = FileName(id);
  const OwnedFd file(folder.OpenFile(name, O_RDONLY));
  if (file.get() < 0) {
    if (errno == ENOENT) {
      *hive = std::make_shared<Hive>(SeededHive(id));
      return ERROR_SUCCESS;
    }
    return LastError();
  }
  const std::string path = (folder.path() / name).string();
  HiveCache& cache = Cache();
  const std::lock_guard held(cache.lock);
  LoadedHive& loaded = cache.entries[path];
  if (const LONG result = CatchUp(file.get(), loaded); result != ERROR_SUCCESS) {
    cache.entries.erase(path);
    return result;
  }
  *hive = loaded.hive;
  return ERROR_SUCCESS;
}

LONG Refused(const fs::UnsafeFolderError& refusal) {
  std::fprintf(stderr, "registry: %s\n", refusal.what());
  return static_cast<LONG>(ERROR_ACCESS_DENIED);
}

}  // namespace

std::filesystem::path HivePath(HiveId id) { return HiveFolder() / FileName(id); }

LONG ReadHive(HiveId id, std::shared_ptr<const Hive>* hive) {
  try {
    return ReadHiveIn(fs::StandInFolder("registry"), id, hive);
  } catch (const fs::UnsafeFolderError& refusal) {
    return Refused(refusal);
  }
}

// Once the records a rewrite would drop are more than half the file, a rewrite costs less than
// every process reading them on; below this size a hive is cheap to read whatever it holds.
constexpr std::size_t kRewriteAbove = 64 * 1024;

LONG UpdateHive(HiveId id, const std::function<LONG(Hive& hive, HiveEdit& edit)>& change) {
  try {
    const fs::CheckedFolder folder = fs::StandInFolder("registry");
    const std::string name = FileName(id);
    const fs::HeldLockFile lock(folder.fd(), name + ".lock");
    if (lock.error() != 0) {
      return static_cast<LONG>(error::FromErrno(lock.error()));
    }
    const std::string path = (folder.path() / name).string();
    HiveCache& cache = Cache();
    const std::lock_guard held(cache.lock);
    const OwnedFd file(folder.OpenFile(name, O_RDWR));
    if (file.get() < 0 && errno != ENOENT) {
      return LastError();
    }
    LoadedHive& loaded = cache.entries[path];
    std::shared_ptr<Hive> hive;
    if (file.get() < 0) {
      hive = std::make_shared<Hive>(SeededHive(id));
    } else {
      if (const LONG read = CatchUp(file.get(), loaded); read != ERROR_SUCCESS) {
        cache.entries.erase(path);
        return read;
      }
      hive = std::move(loaded.hive);
      MakeWritable(hive);
    }
    HiveEdit edit;
    if (const LONG result = change(*hive, edit); result != ERROR_SUCCESS || (edit.records.empty() && !edit.rewrite)) {
      if (file.get() >= 0) loaded.hive = std::move(hive);
      return result;
    }
    // A hive not yet written is all to be written; its records need only a header before them.
    HiveTextPosition after = file.get() < 0 ? HiveTextPosition{0, 0, true, std::nullopt} : loaded.position;
    if (!ReadHiveText(*hive, after, edit.records)) {
      return static_cast<LONG>(ERROR_INVALID_DATA);
    }
    // Under the lock nobody else writes: a file longer than what was read holds a record torn
    // by a writer killed mid-way. Writing over it in place could show a reader old and new bytes
    // mixed; the file is replaced instead.
    const bool torn = file.get() < 0 || loaded.size != static_cast<off_t>(loaded.position.consumed);
    const bool overgrown = after.consumed > kRewriteAbove && after.redundant * 2 > after.consumed;
    if (!edit.rewrite && !torn && !overgrown) {
      const auto end = static_cast<off_t>(loaded.position.consumed);
      if (const LONG written = WriteAt(file.get(), end, edit.records); written != ERROR_SUCCESS) {
        // A record partly written would be read as torn; cut it off so the file says what it said.
        if (::ftruncate(file.get(), end) != 0) {
          std::fprintf(stderr, "registry: %s keeps a partial record: %s\n", path.c_str(), std::strerror(errno));
        }
        return written;
      }
      struct stat info {};
      if (::fstat(file.get(), &info) == 0) {
        loaded.size = info.st_size;
        loaded.changed = info.st_ctim;
        loaded.hive = std::move(hive);
        loaded.position = std::move(after);
      }
      return ERROR_SUCCESS;
    }
    HiveTextPosition written;
    const std::string content = hive->Serialize(&written);
    if (const int failure = fs::ReplaceFileAt(folder.fd(), name, content, {0600, nullptr, false}); failure != 0) {
      return static_cast<LONG>(error::FromErrno(failure));
    }
    OwnedFd replaced(folder.OpenFile(name, O_RDONLY));
    struct stat info {};
    if (replaced.get() >= 0 && ::fstat(replaced.get(), &info) == 0) {
      loaded = LoadedHive{std::move(replaced), info.st_dev, info.st_ino, info.st_size, info.st_ctim, std::move(hive),
                          std::move(written)};
    }
    return ERROR_SUCCESS;
  } catch (const fs::UnsafeFolderError& refusal) {
    return Refused(refusal);
  }
}

}  // namespace platform::registry
