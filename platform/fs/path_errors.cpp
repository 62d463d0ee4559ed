/*
 * Turns the errno of a failed path operation into a Win32 code, asking the file system only for
 * ENOENT, where one errno stands for two codes.
 */
#include "platform/fs/path_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/error/last_error.h"

namespace platform::fs {

DWORD SetLastErrorForPath(int errnoValue, const std::filesystem::path& nativePath) {
  DWORD code = 0;
  switch (errnoValue) {
    case ENOENT: {
      std::filesystem::path parent = nativePath.parent_path();
      // A bare name has an empty parent, which stat would fail on, so the working folder is asked
      // instead.
      if (parent.empty()) {
        parent = ".";
      }
      struct stat info {};
      code = ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                         : ERROR_PATH_NOT_FOUND;
      break;
    }
    case ENOTDIR:
      code = ERROR_PATH_NOT_FOUND;
      break;
    case EISDIR:
      code = ERROR_ACCESS_DENIED;
      break;
    default:
      code = error::FromErrno(errnoValue);
      break;
  }
  error::SetLastError(code);
  return code;
}

}  // namespace platform::fs
