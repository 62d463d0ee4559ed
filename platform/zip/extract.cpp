/*
 * Unpacks a zip archive into an existing folder, all entries or a failure. A first pass over the
 * entries checks names, links and declared sizes without touching the disk; a second makes the
 * folders and writes each file to a temporary beside its target, counting the real bytes again
 * because declared sizes are only claims. The renames come last, once every entry has been
 * written. An Unpacking object records the temporaries and new folders, and its destructor removes
 * them when the unpack stops early. Errors travel as Result values, and the loops stop at the
 * first one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/temporary_files.h"
#include "platform/zip/zip.h"

namespace platform::zip {
namespace {

constexpr std::uint8_t kUnixHost = 3;  // the "version made by" host of archives made on Unix

// Once CheckName has passed, components is not empty and holds no "..", "." or empty part; the
// later path building relies on that.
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
  // Runs one step past the last character so that the final component is handled like the others.
  // Both slashes separate: "a//./b" gives "a" and "b", the empty part and the "." being dropped,
  // while "a\..\b" is refused at its second part.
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
  // On Unix hosts the upper 16 bits hold the file mode: 0xA1FF0000 shifted down is 0120777, whose
  // type bits are 0120000, a symbolic link. Other hosts give these bits other meanings, hence the
  // host test.
  return host == kUnixHost && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// A link already in the target folder would carry a write outside it.
bool PassesThroughLink(const std::filesystem::path& folder, const std::vector<std::string>& components) {
  // The target folder itself is not tested and may be a link; the levels below it are, including
  // the last, so an entry whose own name is already a link is refused too.
  std::filesystem::path at = folder;
  for (const std::string& component : components) {
    at /= component;
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) return false;  // nothing below a missing level exists yet
    if (S_ISLNK(info.st_mode)) return true;
  }
  return false;
}

std::string Bytes(std::uint64_t count) { return std::to_string(count) + " bytes"; }

// The declared sizes of an entry against the limits; empty when they pass.
std::string CheckDeclaredSize(const zip_stat_t& stat, const ExtractLimits& limits, std::uint64_t* total) {
  if ((stat.valid & ZIP_STAT_SIZE) == 0) return "no declared size";
  if (stat.size > limits.maxEntryBytes) {
    return "declares " + Bytes(stat.size) + ", more than the " + Bytes(limits.maxEntryBytes) + " allowed per entry";
  }
  *total += stat.size;
  if (*total > limits.maxTotalBytes) {
    return "brings the archive to " + Bytes(*total) + ", more than the " + Bytes(limits.maxTotalBytes) + " allowed";
  }
  // Small entries are exempt, as short repetitive data can reach high ratios. The division drops
  // the remainder: with a maxRatio of 100, 10,050 bytes from 100 give 100 and pass, 10,100 give
  // 101 and are refused. The max avoids dividing by a declared compressed size of 0.
  if (stat.size > limits.ratioFloorBytes && (stat.valid & ZIP_STAT_COMP_SIZE) != 0 &&
      stat.size / std::max<zip_uint64_t>(stat.comp_size, 1) > limits.maxRatio) {
    return "expands " + Bytes(stat.comp_size) + " to " + Bytes(stat.size) + ", past the ratio of " +
           std::to_string(limits.maxRatio) + " allowed";
  }
  return {};
}

// What one unpack has made so far, undone unless it completes.
class Unpacking {
 public:
  explicit Unpacking(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~Unpacking() {
    if (done_) return;
    // Files go first, because rmdir removes only empty folders. Folders then go in reverse order
    // of creation, "a/b" before "a"; one that has meanwhile gained other content stays.
    for (const Pending& pending : pending_) ::unlink(pending.temporary.c_str());
    for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made) ::rmdir(made->c_str());
  }
  Unpacking(const Unpacking&) = delete;
  Unpacking& operator=(const Unpacking&) = delete;

  // Creates the missing folders of the first `levels` components, remembering each.
  Result MakeFolders(const std::vector<std::string>& components, std::size_t levels) {
    std::filesystem::path at = folder_;
    for (std::size_t i = 0; i < levels; ++i) {
      at /= components[i];
      // Creating without looking first lets mkdir's own answer tell new folders from old. One that
      // already existed is not remembered, so undoing never removes it.
      if (::mkdir(at.c_str(), 0755) == 0) {
        madeFolders_.push_back(at);
      } else if (errno != EEXIST) {
        return ErrnoFailure("cannot create folder", at, errno);
      }
    }
    return {};
  }

  void Add(std::filesystem::path temporary, std::filesystem::path target) {
    pending_.push_back({std::move(temporary), std::move(target)});
  }

  // Puts every written entry in place.
  Result Finish() {
    for (const Pending& pending : pending_) {
      // Temporary and target share a folder, so this is a rename within one file system and
      // replaces an existing file in one step. When two entries have the same target, the later
      // one in the archive wins.
      if (::rename(pending.temporary.c_str(), pending.target.c_str()) != 0) {
        return ErrnoFailure("cannot put in place", pending.target, errno);
      }
    }
    // Set only after the last rename; from here the destructor leaves everything in place.
    done_ = true;
    return {};
  }

 private:
  struct Pending {
    std::filesystem::path temporary;
    std::filesystem::path target;
  };
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> madeFolders_;
  std::vector<Pending> pending_;
  bool done_ = false;
};

// Copies the entry into a new temporary beside `target`, counting what is really written against
// what the entry declared and what may still be written in all.
Result WriteEntry(zip_t* archive, const Entry& entry, const std::filesystem::path& target, std::uint64_t declared,
                  std::uint64_t* budget, Unpacking& unpacking) {
  const int folderFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return ErrnoFailure("cannot open folder of", target, errno);
  std::optional<fs::Temporary> temporary = fs::CreateTemporary(folderFd, target.filename().string());
  // Saved at once, since the close that follows may change errno.
  const int createFailure = errno;
  ::close(folderFd);
  if (!temporary) return ErrnoFailure("cannot create a temporary file for", target, createFailure);
  // Registered before any further step can fail, so that each error path below leaves the removal
  // to Unpacking.
  unpacking.Add(target.parent_path() / temporary->name, target);
  const int descriptor = temporary->fd;
  Result result;
  if (::fchmod(descriptor, 0644) != 0) result = ErrnoFailure("cannot create", target, errno);
  zip_file_t* file = result.ok() ? zip_fopen_index(archive, entry.index, 0) : nullptr;
  if (result.ok() && file == nullptr) {
    result = {ERROR_INVALID_DATA, "cannot read entry of " + target.string() + ": " + zip_strerror(archive)};
  }
  std::uint64_t written = 0;
  char buffer[65536];
  while (result.ok()) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    // libzip checks the CRC-32 when the data ends, so a wrong checksum can show up here after all
    // the bytes were written to the temporary.
    if (got < 0) {
      result = {ERROR_INVALID_DATA, "damaged entry " + target.string() + ": " + zip_file_strerror(file)};
      break;
    }
    if (got == 0) break;
    written += static_cast<std::uint64_t>(got);
    // Tested before the chunk is written, so the excess never reaches the disk. With 100,000
    // declared and full 65,536-byte reads, the first chunk is written and the second, bringing the
    // count to 131,072, is refused.
    if (written > declared || written > *budget) {
      result = {ERROR_INVALID_DATA, "refusing entry " + target.string() + ": it holds more than the " +
                                        Bytes(std::min(declared, *budget)) + " it may"};
      break;
    }
    std::size_t put = 0;
    // write may take only part of the chunk, so the rest is offered again. The break on failure
    // leaves just this loop; the outer one ends because result is no longer ok.
    while (put < static_cast<std::size_t>(got)) {
      const ssize_t now = ::write(descriptor, buffer + put, static_cast<std::size_t>(got) - put);
      if (now < 0 && errno == EINTR) continue;
      if (now <= 0) {
        result = ErrnoFailure("cannot write", target, now < 0 ? errno : EIO);
        break;
      }
      put += static_cast<std::size_t>(now);
    }
  }
  *budget -= std::min(written, *budget);
  // Some file systems report a failed write only at close, so this counts as a write error, unless
  // an earlier failure is already being reported.
  if (::close(descriptor) != 0 && result.ok()) {
    result = ErrnoFailure("cannot write", target, errno);
  }
  if (file != nullptr) zip_fclose(file);
  return result;
}

}  // namespace

Result ExtractAll(const std::filesystem::path& archive, const std::filesystem::path& folder,
                  const ExtractLimits& limits) {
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
  const zip_int64_t count = zip_get_num_entries(handle, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries) {
    zip_discard(handle);
    return {ERROR_INVALID_DATA, "refusing archive " + archive.string() + ": " + std::to_string(count) +
                                    " entries, more than the " + std::to_string(limits.maxEntries) + " allowed"};
  }
  std::vector<Entry> entries;
  std::vector<std::uint64_t> declared;
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(handle, index, 0);
    const std::string name = rawName != nullptr ? rawName : "";
    // Zip has no separate folder type; a name ending in a slash marks one.
    Entry entry{index, {}, !name.empty() && (name.back() == '/' || name.back() == '\\')};
    std::string why = CheckName(name, &entry.components);
    if (why.empty() && IsSymbolicLink(handle, index)) why = "symbolic link";
    if (why.empty() && PassesThroughLink(folder, entry.components)) {
      why = "passes through a symbolic link in the target folder";
    }
    zip_stat_t stat;
    // Leaves valid at 0, so a field that libzip does not fill in is seen as absent.
    zip_stat_init(&stat);
    if (why.empty() && zip_stat_index(handle, index, 0, &stat) != 0) why = "cannot be read";
    // Each check runs only while why is empty, so the first reason found is the one reported.
    // Folders carry no data and are left out of the size limits.
    if (why.empty() && !entry.folder) why = CheckDeclaredSize(stat, limits, &total);
    if (!why.empty()) {
      zip_discard(handle);
      return Refuse(name, why);
    }
    declared.push_back(entry.folder ? 0 : stat.size);
    entries.push_back(std::move(entry));
  }
  Result result;
  Unpacking unpacking(folder);
  // What may still be written across all entries; WriteEntry lowers it by what it wrote, stopping
  // at 0 so that the unsigned value cannot wrap.
  std::uint64_t budget = limits.maxTotalBytes;
  for (std::size_t i = 0; i < entries.size() && result.ok(); ++i) {
    const Entry& entry = entries[i];
    std::filesystem::path target = folder;
    for (const std::string& component : entry.components) target /= component;
    // A file's last component is its own name: "a/b/c.txt" makes two folders, "a/b/" also two.
    // Components is never empty here, so the subtraction cannot go below 0.
    result = unpacking.MakeFolders(entry.components, entry.components.size() - (entry.folder ? 0 : 1));
    if (result.ok() && !entry.folder) {
      result = WriteEntry(handle, entry, target, std::min(declared[i], limits.maxEntryBytes), &budget, unpacking);
    }
  }
  zip_discard(handle);
  // On failure the Unpacking destructor cleans up as the function returns.
  return result.ok() ? unpacking.Finish() : result;
}

}  // namespace platform::zip
