/*
 * Finds the program and data folders, creates folders, and takes path texts apart. Failure comes
 * back as false or an empty text, and the output parameters are filled only on success.
 * MakeDirectory walks its path with Tokenize, whose position argument carries the state from one
 * call to the next.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "Mendrake/CConfigParser.h"
#include "Mendrake/CFileIo.h"
#include "Mendrake/Parvell.h"
#include "MendrakeLog.h"
#include "ShellFolders.h"
#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"

CTString Parvell::GetInstallationDir() {
  const std::filesystem::path folder = platform::fs::ProgramFolder();
  if (folder.empty()) {
    MENDRAKE_LOG_ERROR("GetModuleFileName() failed with: 0x%08lx", platform::error::GetLastError());
    return CTString();
  }
  // The closing slash lets a caller append a file name directly.
  return CTString(folder.string() + "/");
}

bool Parvell::GetDataDir(CTString& folder, bool perUser) {
  if (perUser) {
    std::u16string local;
    // Read into a local first, so the caller's folder keeps its old value when the lookup fails.
    if (!shell_folders::Read(true, &local)) {
      return false;
    }
    folder = CTString(local);
    return true;
  }
  return CConfigParser::GetInstance()->GetProgramDataFolder(folder);
}

bool Parvell::GetLocalAppDataDir(CTString& folder) { return GetDataDir(folder, true); }

bool Parvell::GetProgramDataDir(CTString& folder) { return GetDataDir(folder, false); }

bool Parvell::CreateDirectoryInTempDir(CTString* out, CTString prefix) {
  if (out == nullptr) {
    return false;
  }
  // mkdtemp makes the folder under its unique name in one step: no window in which another
  // process could take the name, as there would be between deleting a file and making a folder.
  const std::filesystem::path folder = platform::fs::CreateUniqueTempFolder(static_cast<std::string>(prefix));
  if (folder.empty()) {
    MENDRAKE_LOG_ERROR("CreateDirectory(%s) failed with: %d", static_cast<const char*>(prefix),
                       platform::error::GetLastError());
    return false;
  }
  *out = CTString(folder.string());
  MENDRAKE_LOG_TRACE("Temporary directory is: %s", folder.string().c_str());
  return true;
}

bool Parvell::MakeDirectory(const char* path) {
  if (path == nullptr) {
    return false;
  }
  std::string prefix;
  int position = 0;
  // create_directory makes a single level, so parents must come before children: "a\b\c" is tried
  // as "a", "a\b" and then "a\b\c". Levels that exist are passed over, and those already made stay
  // when a later one fails.
  for (;;) {
    const std::string token = Tokenize(path, "\\", position);
    // A negative position is the end signal, so an empty path creates nothing and counts as
    // success.
    if (position < 0) {
      return true;
    }
    prefix += token;
    if (!CFileIo::FileExists(prefix.c_str())) {
      std::error_code failure;
      std::filesystem::create_directory(platform::fs::ToNativePath(prefix), failure);
      if (failure) {
        const char* text = GetWin32ErrorStr(platform::error::FromErrno(failure.value()));
        MENDRAKE_LOG_ERROR("Can't create directory : %s", text);
        return false;
      }
    }
    prefix += "\\";
  }
}

// Start with position 0 and pass the same variable back until it turns negative. For "a\b" split
// at the backslash, the calls give "a" with position 2, "b" with position 3, then an empty text
// with position -1.
std::string Parvell::Tokenize(const char* text, const char* delimiters, int& position) {
  if (position < 0 || text == nullptr || delimiters == nullptr) {
    return {};
  }
  const std::size_t length = std::strlen(text);
  // A position equal to the length is let through: it yields the empty token that ends the walk.
  if (static_cast<std::size_t>(position) > length) {
    position = -1;
    return {};
  }
  std::size_t start = static_cast<std::size_t>(position);
  std::size_t end = start + std::strcspn(text + start, delimiters);
  if (end == start && start < length) {
    ++start;  // one delimiter at the position is passed over
    end = start + std::strcspn(text + start, delimiters);
  }
  std::string token(text + start, end - start);
  // The whole run of delimiters after a token is skipped, so "a\\\b" gives no empty token in
  // between.
  const std::size_t next = end + std::strspn(text + end, delimiters);
  position = token.empty() ? -1 : static_cast<int>(next);
  return token;
}

bool Parvell::IsFileOfType(CTString path, CTString type) {
  const int dot = path.ReverseFind(u".");
  if (dot < 0) {
    return false;
  }
  // The dot belongs to the extension, so type needs one too: "fw.BIN" matches ".bin". Both
  // parameters are copies, and lowering them leaves the caller's texts alone.
  CTString extension = path.SubStr(dot);
  extension.MakeLower();
  type.MakeLower();
  return extension == type;
}

CTString Parvell::ChangeFileType(CTString path, CTString type) {
  const int dot = path.ReverseFind(u".");
  if (dot < 0) {
    return CTString();
  }
  // The old dot is cut off with the extension, so type brings its own: "fw.bin" with ".log"
  // becomes "fw.log". A path without a dot gives an empty text, not the path itself.
  return path.SubStr(0, dot) + type;
}
