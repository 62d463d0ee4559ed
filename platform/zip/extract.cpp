#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/zip/zip.h"

namespace platform::zip {
namespace {

constexpr std::uint8_t kUnixHost = 3;  // the "version made by" host of archives made on Unix

struct Entry {
  zip_uint64_t index;
  std::vector<std::string> components;  // the path below the target folder
  bool folder;
};

Result Refuse(const std::string& name, const std::string& why) {
  return {ERROR_INVALID_DATA, "refusing entry \"" + name + "\": " + why};
}

Result ErrnoFailure(const std::string& what, const std::filesystem::path& path, int errnoValue) {
  return {error::FromErrno(errnoValue), what + " " + path.string() + ": " + error::MessageTextUtf8(error::FromErrno(errnoValue))};
}

// Splits an entry name into its components, or says why it may not be unpacked.
std::string CheckName(const std::string& name, std::vector<std::string>* components) {
  if (name.empty()) return "empty name";
  if (name.front() == '/' || name.front() == '\\') return "absolute path";
  if (name.size() >= 2 && name[1] == ':') return "drive path";
  std::string component;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (component == "..") return "leaves the target folder";
      if (!component.empty() && component != ".") components->push_back(component);
      component.clear();
    } else {
      component += name[i];
    }
  }
  if (components->empty()) return "names no file";
  return {};
}

bool IsSymbolicLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) return false;
  return host == kUnixHost && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// A link already in the target folder would carry a write outside it.
bool PassesThroughLink(const std::filesystem::path& folder, const std::vector<std::string>& components) {
  std::filesystem::path at = folder;
  for (const std::string& component : components) {
    at /= component;
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) return false;  // nothing below a missing level exists yet
    if (S_ISLNK(info.st_mode)) return true;
  }
  return false;
}

Result WriteEntry(zip_t* archive, const Entry& entry, const std::filesystem::path& target) {
  zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
  if (file == nullptr) {
    return {ERROR_INVALID_DATA, "cannot read entry of " + target.string() + ": " + zip_strerror(archive)};
  }
  const int descriptor = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    const int failure = errno;
    zip_fclose(file);
    return ErrnoFailure("cannot create", target, failure);
  }
  char buffer[65536];
  Result result;
  while (result.ok()) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      result = {ERROR_INVALID_DATA, "damaged entry " + target.string() + ": " + zip_file_strerror(file)};
      break;
    }
    if (got == 0) break;
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(got)) {
      const ssize_t put = ::write(descriptor, buffer + written, static_cast<std::size_t>(got) - written);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        result = ErrnoFailure("cannot write", target, put < 0 ? errno : EIO);
        break;
      }
      written += static_cast<std::size_t>(put);
    }
  }
  if (::close(descriptor) != 0 && result.ok()) {
    result = ErrnoFailure("cannot write", target, errno);
  }
  zip_fclose(file);
  return result;
}

}  // namespace

Result ExtractAll(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  std::error_code failure;
  if (!std::filesystem::is_directory(folder, failure)) {
    return {ERROR_PATH_NOT_FOUND, "no target folder " + folder.string()};
  }
  int openError = 0;
  zip_t* handle = zip_open(archive.c_str(), ZIP_RDONLY, &openError);
  if (handle == nullptr) {
    if (openError == ZIP_ER_NOENT || openError == ZIP_ER_OPEN) {
      return {ERROR_FILE_NOT_FOUND, "cannot open archive " + archive.string()};
    }
    return {ERROR_INVALID_DATA, "not a zip archive: " + archive.string()};
  }
  // Every entry is checked before anything is written: a bad one fails the whole unpack.
  std::vector<Entry> entries;
  const zip_int64_t count = zip_get_num_entries(handle, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(handle, index, 0);
    const std::string name = rawName != nullptr ? rawName : "";
    Entry entry{index, {}, !name.empty() && (name.back() == '/' || name.back() == '\\')};
    if (const std::string why = CheckName(name, &entry.components); !why.empty()) {
      zip_discard(handle);
      return Refuse(name, why);
    }
    if (IsSymbolicLink(handle, index)) {
      zip_discard(handle);
      return Refuse(name, "symbolic link");
    }
    if (PassesThroughLink(folder, entry.components)) {
      zip_discard(handle);
      return Refuse(name, "passes through a symbolic link in the target folder");
    }
    entries.push_back(std::move(entry));
  }
  Result result;
  for (const Entry& entry : entries) {
    std::filesystem::path target = folder;
    for (const std::string& component : entry.components) target /= component;
    std::filesystem::create_directories(entry.folder ? target : target.parent_path(), failure);
    if (failure) {
      result = ErrnoFailure("cannot create folder for", target, failure.value());
      break;
    }
    if (!entry.folder) {
      result = WriteEntry(handle, entry, target);
      if (!result.ok()) break;
    }
  }
  zip_discard(handle);
  return result;
}

}  // namespace platform::zip
