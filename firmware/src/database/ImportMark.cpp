#include "ImportMark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/fs/folder_entries.h"
#include "platform/fs/input_file.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/temporary_files.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

constexpr std::size_t kMarkLimit = 256;

std::string ReadProcFile(const std::string& path) {
  std::string text;
  return platform::fs::ReadInputFile(path, text, platform::fs::InputLinks::kFollow, 4096) == 0 ? text : std::string();
}

std::string CurrentBoot() {
  std::string boot = ReadProcFile("/proc/sys/kernel/random/boot_id");
  while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' ')) boot.pop_back();
  return boot;
}

// The state and start time (clock ticks after boot) of a process, from /proc/<pid>/stat; its
// name, which may hold blanks and parentheses, ends at the last ")".
struct ProcessStat {
  char state = 0;
  unsigned long long startTicks = 0;
};

std::optional<ProcessStat> ReadProcessStat(long pid) {
  const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(text).substr(nameEnd + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  // Fields from the state on: the state is field 3 of the file, the start time field 22.
  constexpr std::size_t kState = 0, kStartTime = 19;
  if (fields.size() <= kStartTime || fields[kState].size() != 1) return std::nullopt;
  ProcessStat stat;
  stat.state = fields[kState][0];
  const std::string_view start = fields[kStartTime];
  if (std::from_chars(start.data(), start.data() + start.size(), stat.startTicks).ec != std::errc()) {
    return std::nullopt;
  }
  return stat;
}

bool WriteWhole(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A whole word of `text` after `key` and a blank; the rest of the text after the word.
std::optional<std::string_view> Field(std::string_view& text, std::string_view key) {
  if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != ' ') return std::nullopt;
  text.remove_prefix(key.size() + 1);
  const std::size_t end = text.find_first_of(" \n");
  if (end == 0 || end == std::string_view::npos) return std::nullopt;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end + 1);
  return word;
}

template <class Number>
bool ParseNumber(std::string_view text, Number* number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size();
}

bool RemoveContents(int folderFd, const char* keepForLast, std::string* reason) {
  std::vector<std::string> names;
  platform::fs::ForEachEntry(folderFd, [&](std::string_view name, unsigned char) {
    if (keepForLast == nullptr || name != keepForLast) names.emplace_back(name);
    return true;
  });
  for (const std::string& name : names) {
    struct stat status {};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      *reason = name + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(status.st_mode)) {
      const platform::OwnedFd sub(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub) {
        *reason = name + ": " + std::strerror(errno);
        return false;
      }
      if (!RemoveContents(sub.get(), nullptr, reason)) return false;
    }
    if (::unlinkat(folderFd, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
      *reason = name + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

ImporterIdentity ThisImporter() {
  ImporterIdentity importer;
  importer.pid = static_cast<long>(::getpid());
  if (const std::optional<ProcessStat> stat = ReadProcessStat(importer.pid)) importer.startTicks = stat->startTicks;
  importer.boot = CurrentBoot();
  return importer;
}

std::string FormatImporter(const ImporterIdentity& importer) {
  return "pid " + std::to_string(importer.pid) + " start " + std::to_string(importer.startTicks) + " boot " +
         importer.boot + "\n";
}

std::optional<ImporterIdentity> ParseImporter(std::string_view text) {
  ImporterIdentity importer;
  const std::optional<std::string_view> pid = Field(text, "pid");
  if (!pid || !ParseNumber(*pid, &importer.pid) || importer.pid <= 0) return std::nullopt;
  const std::optional<std::string_view> start = Field(text, "start");
  if (!start || !ParseNumber(*start, &importer.startTicks)) return std::nullopt;
  const std::optional<std::string_view> boot = Field(text, "boot");
  if (!boot || !text.empty()) return std::nullopt;
  importer.boot = std::string(*boot);
  return importer;
}

bool IsRunning(const ImporterIdentity& importer) {
  if (importer.boot != CurrentBoot()) return false;
  const std::optional<ProcessStat> stat = ReadProcessStat(importer.pid);
  // A process killed but not yet reaped by its parent has ended all the same.
  return stat && stat->startTicks == importer.startTicks && stat->state != 'Z' && stat->state != 'X';
}

std::optional<ImportMark> ImportMark::Place(int folderFd) {
  platform::OwnedFd folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::nullopt;
  // Written and locked under a temporary name, then linked to the mark's name, which fails
  // rather than replace anything there.
  std::optional<platform::fs::Temporary> temporary = platform::fs::CreateTemporary(folder.get(), kImportMarkName);
  if (!temporary) return std::nullopt;
  platform::OwnedFd mark(temporary->fd);
  const bool placed = WriteWhole(mark.get(), FormatImporter(ThisImporter())) &&
                      ::linkat(folder.get(), temporary->name.c_str(), folder.get(), kImportMarkName, 0) == 0;
  const int error = errno;
  ::unlinkat(folder.get(), temporary->name.c_str(), 0);
  if (!placed) {
    errno = error;
    return std::nullopt;
  }
  return ImportMark(std::move(folder), std::move(mark));
}

bool ImportMark::IsInPlace() const {
  return m_mark && platform::fs::IsEntryOf(m_folder.get(), kImportMarkName, m_mark.get());
}

void ImportMark::Clear() {
  if (IsInPlace()) ::unlinkat(m_folder.get(), kImportMarkName, 0);
  m_mark.reset();  // the lock goes after the name
}

MarkInspection InspectMark(int folderFd) {
  MarkInspection inspection;
  platform::OwnedFd mark(::openat(folderFd, kImportMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!mark) {
    inspection.state = errno == ENOENT ? MarkState::kNone : MarkState::kUnreadable;
    return inspection;
  }
  struct stat status {};
  if (::fstat(mark.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    inspection.state = MarkState::kUnreadable;
    return inspection;
  }
  char text[kMarkLimit];
  const ssize_t got = ::pread(mark.get(), text, sizeof text, 0);
  const std::optional<ImporterIdentity> importer =
      got > 0 ? ParseImporter(std::string_view(text, static_cast<std::size_t>(got))) : std::nullopt;
  if (importer) inspection.importer = "process " + std::to_string(importer->pid);
  if (platform::fs::FlockRetrying(mark.get(), LOCK_EX | LOCK_NB) != 0) {
    inspection.state = MarkState::kUnderWay;
    return inspection;
  }
  if (!importer) {
    inspection.state = MarkState::kUnreadable;
    return inspection;
  }
  // Cleared and made anew meanwhile, or its process lives on without holding it: not dead.
  if (!platform::fs::IsEntryOf(folderFd, kImportMarkName, mark.get()) || IsRunning(*importer)) {
    inspection.state = MarkState::kUnderWay;
    return inspection;
  }
  inspection.state = MarkState::kDead;
  inspection.heldMark = std::move(mark);
  return inspection;
}

bool RemoveMarkedFolder(int parentFd, const std::string& name, std::string* reason) {
  const platform::OwnedFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    if (errno == ENOENT) return true;  // gone already
    *reason = std::strerror(errno);
    return false;
  }
  if (!RemoveContents(folder.get(), kImportMarkName, reason)) return false;
  if (::unlinkat(folder.get(), kImportMarkName, 0) != 0 && errno != ENOENT) {
    *reason = std::string(kImportMarkName) + ": " + std::strerror(errno);
    return false;
  }
  if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
