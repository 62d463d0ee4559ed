/*
 * Tells why a path cannot serve as an input file, as a phrase for the user, or nothing when it
 * can. One check only asks for the file's status; the other opens the file as well, so it also
 * proves read access. Both end in the same test for folder, special file and empty file.
 */
#include "Varnholt/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/paths.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {
namespace {

std::optional<std::string> WhyNotRegular(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return std::string("it is a folder");
  if (!S_ISREG(status.st_mode)) return std::string("it is not a regular file");
  if (status.st_size == 0) return std::string("it is empty");
  return std::nullopt;
}

std::string Because(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

std::optional<std::string> WhyNotARegularFile(std::string_view windowsPath, bool* missing) {
  if (missing != nullptr) *missing = false;
  if (windowsPath.empty()) return std::string("no file is named");
  struct stat status {};
  if (::stat(platform::fs::ToNativePath(windowsPath).c_str(), &status) != 0) {
    // Set on any failure of stat, whatever the cause; an empty name leaves it false.
    if (missing != nullptr) *missing = true;
    return Because("it cannot be found", errno);
  }
  return WhyNotRegular(status);
}

std::optional<std::string> WhyNotAReadableRegularFile(std::string_view windowsPath) {
  if (windowsPath.empty()) return std::string("no file is named");
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here before fstat could
  // reject it.
  const int file = ::open(platform::fs::ToNativePath(windowsPath).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return Because("it cannot be opened", errno);
  struct stat status {};
  const bool known = ::fstat(file, &status) == 0;
  // Kept now because close may change errno.
  const int error = errno;
  ::close(file);
  if (!known) return Because("it cannot be opened", error);
  return WhyNotRegular(status);
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
