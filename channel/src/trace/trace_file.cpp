#include "trace/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fs/output_file.h"
#include "platform/fs/paths.h"

namespace kalvex::trace {
namespace {

constexpr std::uint32_t kLastFileNumber = 9999999;
constexpr mode_t kFileMode = 0666;  // narrowed by the umask, as any file the program creates

std::string NameNumbered(const std::string& dir, std::uint32_t n) {
  return n == 0 ? dir + "kalvex_trc.log" : dir + "kalvex_trc" + std::to_string(n) + ".log";
}

std::FILE* Stream(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace

std::FILE* CreateTraceFile(const std::string& dir, std::string& name) {
  for (std::uint32_t n = 0; n <= kLastFileNumber; ++n) {
    name = NameNumbered(dir, n);
    const std::string native = platform::fs::ToNativePath(name).string();
    struct stat info {};
    if (lstat(native.c_str(), &info) == 0) {
      // The last name is reused: emptied, but never through a link and only when it is a file.
      if (n == kLastFileNumber) return platform::fs::CreateOutputFile(native, platform::fs::OutputAccess::kWrite);
      continue;
    }
    const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0) return Stream(fd);
    if (errno != EEXIST) return nullptr;  // another process took the name meanwhile: the next one
  }
  return nullptr;
}

}  // namespace kalvex::trace
