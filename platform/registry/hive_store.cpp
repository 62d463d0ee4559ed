#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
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
  key->values.push_back(std::move(value));
  return hive;
}

LONG ReadWhole(int descriptor, std::string* content) {
  char buffer[8192];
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

LONG WriteWhole(int descriptor, std::string_view content) {
  while (!content.empty()) {
    const ssize_t put = ::write(descriptor, content.data(), content.size());
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      return static_cast<LONG>(error::FromErrno(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  return ERROR_SUCCESS;
}

LONG WriteHive(const std::filesystem::path& path, const Hive& hive) {
  const std::string temporary = path.string() + ".tmp";
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    return static_cast<LONG>(error::FromErrno(errno));
  }
  LONG result = WriteWhole(descriptor, hive.Serialize());
  if (result == ERROR_SUCCESS && ::fsync(descriptor) != 0) {
    result = static_cast<LONG>(error::FromErrno(errno));
  }
  if (::close(descriptor) != 0 && result == ERROR_SUCCESS) {
    result = static_cast<LONG>(error::FromErrno(errno));
  }
  if (result == ERROR_SUCCESS && ::rename(temporary.c_str(), path.c_str()) != 0) {
    result = static_cast<LONG>(error::FromErrno(errno));
  }
  if (result != ERROR_SUCCESS) {
    ::unlink(temporary.c_str());
  }
  return result;
}

// An exclusive flock held while it lives.
class HiveLock {
 public:
  explicit HiveLock(const std::filesystem::path& hivePath) {
    const std::string lockPath = hivePath.string() + ".lock";
    descriptor_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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

}  // namespace

std::filesystem::path HivePath(HiveId id) {
  return HiveFolder() / (id == HiveId::kCurrentUser ? "HKCU." + fs::LoginName() + ".hive" : std::string("HKLM.hive"));
}

LONG ReadHive(HiveId id, Hive* hive) {
  const std::filesystem::path path = HivePath(id);
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) {
      *hive = SeededHive(id);
      return ERROR_SUCCESS;
    }
    return static_cast<LONG>(error::FromErrno(errno));
  }
  std::string content;
  const LONG result = ReadWhole(descriptor, &content);
  ::close(descriptor);
  if (result != ERROR_SUCCESS) {
    return result;
  }
  std::optional<Hive> parsed = Hive::Parse(content);
  if (!parsed) {
    return static_cast<LONG>(ERROR_INVALID_DATA);
  }
  *hive = std::move(*parsed);
  return ERROR_SUCCESS;
}

LONG UpdateHive(HiveId id, const std::function<LONG(Hive& hive, bool& changed)>& change) {
  std::error_code failure;
  std::filesystem::create_directories(HiveFolder(), failure);
  if (failure) {
    return static_cast<LONG>(error::FromErrno(failure.value()));
  }
  const std::filesystem::path path = HivePath(id);
  const HiveLock lock(path);
  if (lock.result() != ERROR_SUCCESS) {
    return lock.result();
  }
  Hive hive;
  if (const LONG read = ReadHive(id, &hive); read != ERROR_SUCCESS) {
    return read;
  }
  bool changed = false;
  if (const LONG result = change(hive, changed); result != ERROR_SUCCESS || !changed) {
    return result;
  }
  return WriteHive(path, hive);
}

}  // namespace platform::registry
