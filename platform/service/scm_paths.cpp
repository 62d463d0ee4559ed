#include "platform/service/scm_paths.h"

#include "platform/fs/paths.h"

namespace platform::service {

fs::CheckedFolder OpenScmFolder() { return fs::StandInFolder("scm"); }

fs::CheckedFolder OpenServicesFolder() { return fs::StandInFolder(std::filesystem::path("scm") / "services"); }

// Takes the parent of the services folder, so this call opens that folder too.
std::filesystem::path ScmFolder() { return OpenServicesFolder().path().parent_path(); }

std::filesystem::path ServicesFolder() { return OpenServicesFolder().path(); }

std::filesystem::path SessionTablePath() { return ScmFolder() / "sessions"; }

std::filesystem::path ManagerSocketPath() { return ScmFolder() / "manager.sock"; }

}  // namespace platform::service
