/*
 * Turns a Windows-style object name into the path of its file and of its namespace's lock, and
 * finds or checks the folder that holds both. PathsForName picks the scope, escapes the rest of
 * the name and joins folder, namespace, scope letter and name. Nothing is cached: each call reads
 * the environment again, so a changed KORVO_IPC_NS or XDG_RUNTIME_DIR takes effect on the next
 * name.
 */
#include "platform/ipc/object_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/error/last_error.h"
#include "platform/fs/checked_folder.h"
#include "platform/text/name_hash.h"

namespace platform::ipc {
namespace {

constexpr std::string_view kLocalPrefix = "Local\\";
constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr std::size_t kMaxFileName = 255;
constexpr std::size_t kHashDigits = 16;

// Folds ASCII letters only, whatever the locale: "GLOBAL\x" has the Global prefix too.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string Namespace() {
  const char* ns = std::getenv("KORVO_IPC_NS");
  return EscapeComponent(ns != nullptr && *ns != '\0' ? ns : "default");
}

// Names too long for one file name keep a readable start and end in a hash of the whole.
std::string FitFileName(const std::string& prefix, const std::string& escapedName) {
  if (prefix.size() + escapedName.size() <= kMaxFileName) return prefix + escapedName;
  // The result is exactly 255 long: with the 10-character prefix "default.L.", 228 characters are
  // kept, then "~" and 16 digits.
  const std::size_t keep = kMaxFileName - prefix.size() - kHashDigits - 1;
  return prefix + escapedName.substr(0, keep) + "~" + text::HexDigits(text::Fnv1a(escapedName), kHashDigits);
}

// $XDG_RUNTIME_DIR when it is the effective user's own folder that no one else may enter: there
// no other user can make our folder before us.
std::optional<std::string> OwnRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  const int fd = open(runtime, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Checks the folder through the descriptor, so it is the one just opened; a mode of 0750 fails,
  // as 0750 & 077 is 050.
  const bool own = fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
  close(fd);
  if (!own) return std::nullopt;
  return std::string(runtime);
}

}  // namespace

std::string ObjectFolder() {
  if (const auto runtime = OwnRuntimeFolder()) return *runtime + "/korvo";
  return "/dev/shm/korvo-" + std::to_string(geteuid());
}

std::string EscapeComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so bytes above 0x7F count as large and not as negative. Escaping '%' itself keeps
  // names apart: "a%b" becomes "a%25b".
  for (unsigned char c : text) {
    if (c == '/' || c == '%' || c == '.' || c < 0x20 || c > 0x7E) {
      out += '%';
      out += text::HexDigits(c, 2);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<ObjectPaths> PathsForName(std::string_view name) {
  bool global = false;
  if (StartsWithNoCase(name, kGlobalPrefix)) {
    global = true;
    name.remove_prefix(kGlobalPrefix.size());
  } else if (StartsWithNoCase(name, kLocalPrefix)) {
    name.remove_prefix(kLocalPrefix.size());
  }
  // Only one prefix was removed, so "Global\Local\x" still holds a backslash and is refused.
  if (name.empty() || name.find('\\') != std::string_view::npos) return std::nullopt;

  // "Global\job" in the default namespace gives "default.G.job". The scope letter and its dot keep
  // objects clear of "default.lock".
  const std::string base = Namespace() + ".";
  ObjectPaths paths;
  paths.namespaceLock = NamespaceLockPath();
  paths.objectFile = ObjectFolder() + "/" + FitFileName(base + (global ? "G." : "L."), EscapeComponent(name));
  return paths;
}

std::string NamespaceLockPath() { return ObjectFolder() + "/" + Namespace() + ".lock"; }

std::string ObjectFolderProblem() {
  // Only UnsafeFolderError becomes text; other exceptions pass on to the caller.
  try {
    fs::CheckedFolder::Open(ObjectFolder());
    return {};
  } catch (const fs::UnsafeFolderError& refusal) {
    return "named-object folder " + refusal.folder().string() + " cannot be used: " + refusal.reason();
  }
}

bool PrepareObjectFolder() {
  const std::string problem = ObjectFolderProblem();
  if (problem.empty()) return true;
  std::fprintf(stderr, "%s\n", problem.c_str());
  error::SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

}  // namespace platform::ipc
