// Windows path texts, the stand-in root and the folders the system asks the OS for.
//
// Paths stay in Windows form where they are data; they are converted here at the OS boundary:
// "\" becomes "/", ".\x" is relative to the working directory, and a component that does not
// exist as written is looked up case-insensitively among the entries of its parent folder
// (the first match in directory order wins; no match keeps the component as written).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/checked_folder.h"

namespace platform::fs {

std::filesystem::path ToNativePath(std::string_view windowsPathUtf8);
std::filesystem::path ToNativePath(std::u16string_view windowsPath);

// The Windows path text of a native path: what ToNativePath turns back into it, for a program to
// show or store. A path below the working directory whose first component there is a drive
// ("c:", which ToNativePath keeps below the working directory) is that drive's path
// ("c:\logs"); any other is written from the root ("/tmp/logs" is "\tmp\logs"). A relative path
// is taken from the working directory; "." and ".." are resolved as written.
std::u16string ToWindowsPath(const std::filesystem::path& native);

// The stand-in root: $KORVO_ROOT, else ~/.korvo. Created (0700) when missing. Throws
// UnsafeFolderError when it is a symbolic link, belongs to another user (not root) or is writable by group
// or others: whoever could change it could make our programs run or overwrite what they chose.
std::filesystem::path RootFolder();

// A folder of the stand-in root ("registry", "scm/services", ...), made 0700 where missing, each
// folder from the root down checked as the root is (throws UnsafeFolderError).
CheckedFolder StandInFolder(const std::filesystem::path& below);

// The running program's file and folder (from /proc/self/exe).
std::filesystem::path ProgramPath();
std::filesystem::path ProgramFolder();

enum class KnownFolder {
  kRoamingAppData,  // <root>/Users/<user>/AppData/Roaming
  kLocalAppData,    // <root>/Users/<user>/AppData/Local
  kCommonAppData,   // <root>/ProgramData
  kDocuments,       // <root>/Users/<user>/Documents
  kDesktop,         // <root>/Users/<user>/Desktop
  kTemp,            // <root>/Users/<user>/AppData/Local/Temp
  kProgramFiles,    // <root>/Program Files
  kWindows,         // <root>/Windows
  kSystem,          // <root>/Windows/System32
};

// The folder under the stand-in root, created (0700) when missing and checked as the root is
// (throws UnsafeFolderError). <user> is the login name.
std::filesystem::path KnownFolderPath(KnownFolder folder);

// The effective user's login name (from the password file, else $USER, else "user").
std::string LoginName();

// A new, empty, uniquely named folder (mkdtemp) under the temporary folder; prefix + random.
std::filesystem::path CreateUniqueTempFolder(std::string_view prefix);

}  // namespace platform::fs
