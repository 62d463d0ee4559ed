#include "Varnholt/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/paths.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

std::optional<std::string> WhyNotARegularFile(std::string_view windowsPath) {
  if (windowsPath.empty()) return std::string("no file is named");
  const std::filesystem::path native = platform::fs::ToNativePath(windowsPath);
  const int file = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return "it cannot be opened: " + std::string(std::strerror(errno));
  struct stat status {};
  const bool known = ::fstat(file, &status) == 0;
  const int statError = errno;
  ::close(file);
  if (!known) return "it cannot be opened: " + std::string(std::strerror(statError));
  if (S_ISDIR(status.st_mode)) return std::string("it is a folder");
  if (!S_ISREG(status.st_mode)) return std::string("it is not a regular file");
  if (status.st_size == 0) return std::string("it is empty");
  return std::nullopt;
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
