#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/fs/temporary_files.h"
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

LONG ReadWhole(int descriptor, std::string* content) {
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return static_cast<LONG>(error::FromErrno(errno));
    }
    if (got == 0) {
      return ERROR_SUCCESS;
    }
    content->append(buffer, static_cast<std::size_t>(got));
  }
}

// What tells one stored hive from another: a writer replaces the file, so a new file, a new
// change time or a new size means new content. The file system's clock ticks coarsely and a freed
// inode number comes back, so every write also stamps the file with a modification time of its
// own, later than the one it replaces: no two versions of a hive share all of these.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t changeSeconds = 0;
  long changeNanoseconds = 0;
  std::int64_t modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
  off_t size = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& info) {
  return {info.st_dev,         info.st_ino,          info.st_ctim.tv_sec, info.st_ctim.tv_nsec,
          info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size};
}

// Now, to the nanosecond, and later than `previous` (the stamp of the version being replaced).
timespec WriteStamp(const timespec& previous) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < previous.tv_sec || (now.tv_sec == previous.tv_sec && now.tv_nsec <= previous.tv_nsec)) {
    now = previous;
    if (++now.tv_nsec == 1000000000) {
      now.tv_nsec = 0;
      ++now.tv_sec;
    }
  }
  return now;
}

// The last hive this process read or wrote, per file, so repeated queries of an unchanged hive
// do not parse it again.
class HiveCache {
 public:
  std::shared_ptr<const Hive> Find(const std::string& path, const FileIdentity& identity) {
    const std::lock_guard held(lock_);
    const auto found = entries_.find(path);
    return found != entries_.end() && found->second.identity == identity ? found->second.hive : nullptr;
  }
  void Keep(const std::string& path, const FileIdentity& identity, std::shared_ptr<const Hive> hive) {
    const std::lock_guard held(lock_);
    entries_[path] = {identity, std::move(hive)};
  }
  // The hive to change: the cached one itself when nobody else holds it (no copy of a large
  // hive per write), else a copy. The cache forgets it either way until the change is kept.
  std::shared_ptr<Hive> TakeForChange(const std::string& path, std::shared_ptr<const Hive> read) {
    {
      const std::lock_guard held(lock_);
      if (const auto found = entries_.find(path); found != entries_.end() && found->second.hive == read) {
        entries_.erase(found);
      }
    }
    if (read.use_count() == 1) return std::const_pointer_cast<Hive>(std::move(read));
    return std::make_shared<Hive>(*read);
  }

 private:
  struct Entry {
    FileIdentity identity;
    std::shared_ptr<const Hive> hive;
  };
  std::mutex lock_;
  std::map<std::string, Entry> entries_;
};

HiveCache& Cache() {
  static HiveCache cache;
  return cache;
}

std::string FileName(HiveId id) {
  return id == HiveId::kCurrentUser ? "HKCU." + fs::LoginName() + ".hive" : std::string("HKLM.hive");
}

LONG ReadHiveIn(const fs::CheckedFolder& folder, HiveId id, std::shared_ptr<const Hive>* hive) {
  const std::string name = FileName(id);
  const int descriptor = folder.OpenFile(name, O_RDONLY);
  if (descriptor < 0) {
    if (errno == ENOENT) {
      *hive = std::make_shared<Hive>(SeededHive(id));
      return ERROR_SUCCESS;
    }
    return static_cast<LONG>(error::FromErrno(errno));
  }
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    const LONG failure = static_cast<LONG>(error::FromErrno(errno));
    ::close(descriptor);
    return failure;
  }
  const std::string path = (folder.path() / name).string();
  const FileIdentity identity = IdentityOf(info);
  if (std::shared_ptr<const Hive> cached = Cache().Find(path, identity)) {
    ::close(descriptor);
    *hive = std::move(cached);
    return ERROR_SUCCESS;
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  const LONG result = ReadWhole(descriptor, &content);
  ::close(descriptor);
  if (result != ERROR_SUCCESS) {
    return result;
  }
  std::optional<Hive> parsed = Hive::Parse(content);
  if (!parsed) {
    return static_cast<LONG>(ERROR_INVALID_DATA);
  }
  auto shared = std::shared_ptr<const Hive>(std::make_shared<Hive>(std::move(*parsed)));
  Cache().Keep(path, identity, shared);
  *hive = std::move(shared);
  return ERROR_SUCCESS;
}

// An exclusive flock held while it lives.
class HiveLock {
 public:
  HiveLock(const fs::CheckedFolder& folder, const std::string& hiveName) {
    descriptor_ = folder.OpenLockFile(hiveName + ".lock");
    if (descriptor_ < 0) {
      result_ = static_cast<LONG>(error::FromErrno(errno));
      return;
    }
    while (::flock(descriptor_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        result_ = static_cast<LONG>(error::FromErrno(errno));
        return;
      }
    }
  }
  ~HiveLock() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);  // releases the lock
    }
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

  LONG result() const { return result_; }

 private:
  int descriptor_ = -1;
  LONG result_ = ERROR_SUCCESS;
};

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

LONG UpdateHive(HiveId id, const std::function<LONG(Hive& hive, bool& changed)>& change) {
  try {
    const fs::CheckedFolder folder = fs::StandInFolder("registry");
    const std::string name = FileName(id);
    const HiveLock lock(folder, name);
    if (lock.result() != ERROR_SUCCESS) {
      return lock.result();
    }
    std::shared_ptr<const Hive> stored;
    if (const LONG read = ReadHiveIn(folder, id, &stored); read != ERROR_SUCCESS) {
      return read;
    }
    std::shared_ptr<Hive> hive = Cache().TakeForChange((folder.path() / name).string(), std::move(stored));
    bool changed = false;
    if (const LONG result = change(*hive, changed); result != ERROR_SUCCESS || !changed) {
      return result;
    }
    struct stat before {};
    const timespec previous =
        ::fstatat(folder.fd(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 ? before.st_mtim : timespec{};
    const timespec stamp = WriteStamp(previous);
    // Not flushed per change: Windows too writes its hives to the disk lazily. A killed process
    // loses nothing, the rename keeps every reader's view whole.
    if (const int failure = fs::ReplaceFileAt(folder.fd(), name, hive->Serialize(), {0600, &stamp, false}); failure != 0) {
      return static_cast<LONG>(error::FromErrno(failure));
    }
    // Under the lock nobody else replaces it: what was written is what the file now holds.
    struct stat info {};
    if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      Cache().Keep((folder.path() / name).string(), IdentityOf(info), std::move(hive));
    }
    return ERROR_SUCCESS;
  } catch (const fs::UnsafeFolderError& refusal) {
    return Refused(refusal);
  }
}

}  // namespace platform::registry
