// The plain files the programs write in their working folder or a folder the user names (their
// logs, a batch file, a batch line's output): made when missing, emptied or appended to, as
// fopen's "w", "w+" and "a" do, but never through a symbolic link and never when the name is not
// a regular file. The folder may be shared: a link planted under the file's name would let the
// program overwrite any file its user may write, a FIFO would block it for ever or feed it, and a
// file another user made first would let that user read what the program writes. So a new name
// is made with an exclusive create, and an existing file in a folder others may write is taken
// only when it is the effective user's own and has no other name (hard link).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::fs {

enum class OutputAccess { kWrite, kReadWrite, kAppend };

// The open file (close-on-exec), emptied unless appended to; -1 with errno on failure: ELOOP for
// a symbolic link, EINVAL for anything but a regular file (a FIFO or device is never opened for
// writing, so the program never blocks on one; a folder is no file either), EPERM for a file of
// another user, or with other names, in a folder others may write. `why`, when given, is set to
// the reason of a failure, naming the owner where that is the reason.
int OpenOutputFile(const std::filesystem::path& path, OutputAccess access, std::string* why = nullptr);

// OpenOutputFile as a stream; null with errno (and `why`).
std::FILE* CreateOutputFile(const std::filesystem::path& path, OutputAccess access, std::string* why = nullptr);

// Why the existing regular file `info`, an entry of the open folder `folderFd`, must not be
// written into or emptied; empty when it may: in a folder others may change, a file not of the
// effective user, or with other names (hard links), was put there by someone else.
std::string ExistingOutputFileProblem(int folderFd, const struct stat& info);

// Reads back into `contents` an output file that a program of ours wrote (a log it then reads, a
// runner's error output): only a regular file, never through a link, and only the effective
// user's own; whatever else lies under the name was put there by someone else and says nothing
// of what our program did. 0, or the errno of what failed (EPERM for a file of another user).
int ReadBackOutputFile(const std::filesystem::path& path, std::string& contents);

// Writes all of `content` to `fd`, again after a signal or a short write; 0, or the errno of the
// write that failed (ENOSPC for one that wrote nothing): a write that wrote less than asked is a
// failed write.
int WriteWhole(int fd, std::string_view content);

// Why OpenOutputFile failed, from its errno, for a message ("it is a symbolic link", ...).
std::string OutputFileFailure(int errnoValue);

// Why the output file `path` would be refused as it stands now ("it is a symbolic link", "it is
// not a regular file", "it belongs to uid ..."); empty when it is missing or may be written. Only
// for telling the user before a program that will open it is started: the open itself refuses
// the same.
std::string OutputFileRefusal(const std::filesystem::path& path);

}  // namespace platform::fs
