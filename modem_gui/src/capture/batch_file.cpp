#include "modem_gui/src/capture/batch_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "modem_gui/src/log/page_functions.h"
#include "platform/fs/output_file.h"
#include "platform/fs/paths.h"
#include "platform/owned_fd.h"

namespace quorvane {

bool WriteBatchFile(const std::u16string& path, const std::vector<std::u16string>& lines) {
  const std::filesystem::path native = platform::fs::ToNativePath(path);
  // The working folder may be shared: a FIFO, a link or another user's file under the batch's
  // name would let that user read and write the commands we then run.
  std::string why;
  const platform::OwnedFd file(platform::fs::OpenOutputFile(native, platform::fs::OutputAccess::kWrite, &why));
  if (!file) {
    std::fprintf(stderr, "Cannot write the batch file %s: %s\n", native.c_str(), why.c_str());
    return false;
  }
  // The batch runner runs only a batch no one else may change: one left writable by group or
  // others (an earlier umask) is made writable by its owner alone.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || ::fchmod(file.get(), info.st_mode & 0755) != 0) {
    std::fprintf(stderr, "Cannot write the batch file %s: %s\n", native.c_str(), std::strerror(errno));
    return false;
  }
  std::string text;
  for (const std::u16string& line : lines) text += NarrowLowByte(line) + "\r\n";
  if (const int failure = platform::fs::WriteWhole(file.get(), text); failure != 0) {
    std::fprintf(stderr, "Cannot write the batch file %s: %s\n", native.c_str(), std::strerror(failure));
    return false;
  }
  return true;
}

}  // namespace quorvane
