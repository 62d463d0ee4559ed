#include "SetAside.h"

#include <string>
#include <system_error>

#include "DataLog.h"
#include "platform/fs/paths.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

bool SetAsideUnreadableFile(CTString path) {
  const std::string windowsPath = Narrow(path);
  const std::filesystem::path native = platform::fs::ToNativePath(windowsPath);
  std::error_code error;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::path aside = native;
    aside += attempt == 0 ? ".unreadable" : ".unreadable." + std::to_string(attempt);
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, error))) continue;
    std::filesystem::rename(native, aside, error);
    if (error) break;
    FW_DATA_LOG_ERROR("%s cannot be read; kept as %s", windowsPath.c_str(), aside.string().c_str());
    return true;
  }
  FW_DATA_LOG_ERROR("%s cannot be read and cannot be set aside: %s", windowsPath.c_str(), error.message().c_str());
  return false;
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
