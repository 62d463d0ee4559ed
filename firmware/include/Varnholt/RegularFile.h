// Whether a file the engine is named may be read: by the download library as a firmware image,
// or by the engine as a folder's image list. The download library reads what it is given
// without asking: a folder made it throw, a FIFO made it wait for a writer for ever; the XML
// reader would wait on a FIFO too. So the files the engine names to the library are checked
// here: the file of the unchecked update (-f), and the file of every download before its first
// library call; every list is checked before it is read. (A database row is checked in the same
// way, relative to its open folder, when the folder is read.) Neither check reads the file or
// can block on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

// Nothing when the file (a Windows path, UTF-8) is a regular file that is not empty; otherwise
// why not, as a phrase: "it is a folder", "it is not a regular file", "it is empty", "it
// cannot be found: <system text>" (then `missing`, when given, is set). One stat(), as cheap
// as asking whether the file exists: the check for every list before it is read.
std::optional<std::string> WhyNotARegularFile(std::string_view windowsPath, bool* missing = nullptr);

// As WhyNotARegularFile, and the file opens for reading ("it cannot be opened: <system
// text>"); it is opened without blocking, so a FIFO or a device never holds the caller. The
// check for an image about to be put on the modem.
std::optional<std::string> WhyNotAReadableRegularFile(std::string_view windowsPath);

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
