#include "platform/service/scm_paths.h"

#include <system_error>

#include "platform/fs/paths.h"

namespace platform::service {

std::filesystem::path ScmFolder() {
  const std::filesystem::path folder = fs::RootFolder() / "scm";
  std::error_code ignored;
  std::filesystem::create_directories(folder / "services", ignored);
  return folder;
}

std::filesystem::path ServicesFolder() { return ScmFolder() / "services"; }

std::filesystem::path SessionTablePath() { return ScmFolder() / "sessions"; }

std::filesystem::path ManagerSocketPath() { return ScmFolder() / "manager.sock"; }

}  // namespace platform::service
