#include "platform/fs/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/fs/folder_entries.h"
#include "platform/owned_fd.h"
#include "platform/text/codec.h"

namespace platform::fs {
namespace {

// lstat does not follow a final symbolic link, so a dangling link counts as existing and keeps its
// spelling.
bool EntryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The first entry of `folder` whose name equals `component` ignoring ASCII case, in directory
// order; empty when the folder cannot be read or nothing matches.
std::string FindEntryNoCase(const std::string& folder, const std::string& component) {
  // ToNativePath passes an empty folder for the first component of a relative path, which means
  // the working folder.
  const OwnedFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd ? FindEntryNoCaseAt(fd.get(), component) : std::string();
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b"; the caller has to remember a leading
// slash itself.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::size_t stop = end == std::string_view::npos ? path.size() : end;
    if (stop > start) {
      components.emplace_back(path.substr(start, stop - start));
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return components;
}

// The password entry of the effective user, its strings kept in `buffer`; null when there is none.
const passwd* OwnAccount(passwd& entry, std::vector<char>& buffer) {
  const long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fallback size. An entry too large
  // for the buffer makes getpwuid_r fail, and the caller sees that as no account.
  buffer.assign(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384, '\0');
  passwd* found = nullptr;
  return ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 ? found : nullptr;
}

// $HOME wins over the password entry here, the reverse of LoginName's order; an empty $HOME counts
// as unset.
std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return home;
  }
  passwd entry{};
  std::vector<char> buffer;
  const passwd* account = OwnAccount(entry, buffer);
  if (account != nullptr && account->pw_dir != nullptr) {
    return account->pw_dir;
  }
  return "/tmp";
}

// Only works out the path: creating and checking the folder is left to CheckedFolder::Open.
std::filesystem::path RootPath() {
  if (const char* root = std::getenv("KORVO_ROOT"); root != nullptr && root[0] != '\0') {
    return root;
  }
  return HomeFolder() / ".korvo";
}

std::filesystem::path EnsureFolder(const std::filesystem::path& below) { return StandInFolder(below).path(); }

}  // namespace

// The password entry comes first, so $USER decides only when the account has no usable name. The
// result names the folder below "Users" in KnownFolderPath, so a different order here could move a
// user's folders.
std::string LoginName() {
  passwd entry{};
  std::vector<char> buffer;
  const passwd* account = OwnAccount(entry, buffer);
  if (account != nullptr && account->pw_name != nullptr && account->pw_name[0] != '\0') {
    return account->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr && user[0] != '\0' ? user : "user";
}

// With "logs/App.txt" on disk, "Logs\app.txt" is not found as written; the walk then turns "Logs"
// into "logs", looks for "app.txt" inside "logs/" and returns "logs/App.txt".
std::filesystem::path ToNativePath(std::string_view windowsPathUtf8) {
  std::string slashed(windowsPathUtf8);
  for (char& unit : slashed) {
    if (unit == '\\') {
      unit = '/';
    }
  }
  const bool absolute = !slashed.empty() && slashed.front() == '/';
  const std::vector<std::string> components = SplitComponents(slashed);

  // A path that exists as written needs no lookup: every component of it exists as written.
  // One status read instead of one per component, on the path of every file opened by name.
  if (!components.empty()) {
    std::string asWritten = absolute ? "/" : "";
    for (const std::string& component : components) {
      asWritten += component;
      asWritten += '/';
    }
    asWritten.pop_back();
    if (EntryExists(asWritten)) {
      return asWritten;
    }
  }

  // Keeps a trailing slash during the walk, so it serves both as the prefix of the next candidate
  // and as the folder to search.
  std::string native = absolute ? "/" : "";
  // Once a component is missing, nothing below it can exist: the rest is kept as written.
  bool parentExists = true;
  for (const std::string& component : components) {
    std::string resolved = component;
    // "." and ".." are copied through unresolved; they are steps in the walk, not names to match.
    if (parentExists && component != "." && component != "..") {
      std::string candidate = native + component;
      if (!EntryExists(candidate)) {
        std::string match = FindEntryNoCase(native, component);
        if (match.empty()) {
          parentExists = false;
        } else {
          resolved = std::move(match);
        }
      }
    }
    native += resolved;
    native += '/';
  }
  // The size test spares the lone slash of the root: "\" has no components and stays "/", while an
  // empty text gives an empty path.
  if (native.size() > 1 && native.back() == '/') {
    native.pop_back();
  }
  return native;
}

std::filesystem::path ToNativePath(std::u16string_view windowsPath) {
  return ToNativePath(text::Utf16ToUtf8(windowsPath));
}

namespace {

// "c:" and the like: one letter and a colon.
bool IsDrive(const std::filesystem::path& component) {
  const std::string name = component.string();
  return name.size() == 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// The named components of `path` (no root, no empty trailing one), joined by backslashes.
std::string JoinedWithBackslashes(const std::filesystem::path& path) {
  std::string joined;
  for (const std::filesystem::path& component : path.relative_path()) {
    if (component.empty()) continue;
    if (!joined.empty()) joined += '\\';
    joined += component.string();
  }
  return joined;
}

}  // namespace

std::u16string ToWindowsPath(const std::filesystem::path& native) {
  std::error_code noFolder;
  // When the working folder cannot be read, `native` is converted as it stands and the drive test
  // is skipped.
  const std::filesystem::path folder = std::filesystem::current_path(noFolder).lexically_normal();
  // Joining an absolute `native` replaces `folder`, so absolute and relative paths both pass
  // through this line. Normalizing works on the text alone and resolves no symbolic links.
  const std::filesystem::path whole = (noFolder ? native : folder / native).lexically_normal();
  if (!noFolder) {
    // From the working folder "/work", "c:/logs" gives "c:/logs" here and becomes "c:\logs";
    // "/tmp/logs" gives "../tmp/logs", whose first component is no drive, so it is written from
    // the root as "\tmp\logs".
    const std::filesystem::path below = whole.lexically_relative(folder);
    if (!below.empty() && IsDrive(*below.begin())) {
      const std::string drivePath = JoinedWithBackslashes(below);
      // "c:" alone is the drive's root.
      return text::Utf8ToUtf16(drivePath.size() == 2 ? drivePath + "\\" : drivePath);
    }
  }
  return text::Utf8ToUtf16("\\" + JoinedWithBackslashes(whole));
}

std::filesystem::path RootFolder() { return CheckedFolder::Open(RootPath()).path(); }

CheckedFolder StandInFolder(const std::filesystem::path& below) { return CheckedFolder::Open(RootPath(), below); }

// On failure the path is empty and the last error is set; ProgramFolder then returns an empty path
// too.
std::filesystem::path ProgramPath() {
  std::error_code failure;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) {
    error::SetLastError(error::FromErrno(failure.value()));
  }
  return program;
}

std::filesystem::path ProgramFolder() { return ProgramPath().parent_path(); }

std::filesystem::path KnownFolderPath(KnownFolder folder) {
  const std::filesystem::path user = std::filesystem::path("Users") / LoginName();
  switch (folder) {
    case KnownFolder::kRoamingAppData:
      return EnsureFolder(user / "AppData" / "Roaming");
    case KnownFolder::kLocalAppData:
      return EnsureFolder(user / "AppData" / "Local");
    case KnownFolder::kCommonAppData:
      return EnsureFolder("ProgramData");
    case KnownFolder::kDocuments:
      return EnsureFolder(user / "Documents");
    case KnownFolder::kDesktop:
      return EnsureFolder(user / "Desktop");
    case KnownFolder::kTemp:
      return EnsureFolder(user / "AppData" / "Local" / "Temp");
    case KnownFolder::kProgramFiles:
      return EnsureFolder("Program Files");
    case KnownFolder::kWindows:
      return EnsureFolder("Windows");
    case KnownFolder::kSystem:
      return EnsureFolder(std::filesystem::path("Windows") / "System32");
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  error::SetLastError(ERROR_INVALID_PARAMETER);
  return {};
}

// The prefix must be relative, because joining an absolute one would discard the temporary folder.
// A failing mkdtemp gives an empty path with the last error set, but an unsafe parent folder
// throws from KnownFolderPath.
std::filesystem::path CreateUniqueTempFolder(std::string_view prefix) {
  std::string pattern = (KnownFolderPath(KnownFolder::kTemp) / std::string(prefix)).string() + "XXXXXX";
  // mkdtemp overwrites the six X's in place, so `pattern` must be writable and afterwards holds
  // the folder's real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error::SetLastErrorFromErrno();
    return {};
  }
  return pattern;
}

}  // namespace platform::fs
