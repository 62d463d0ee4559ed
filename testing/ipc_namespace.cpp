/*
 * Points KORVO_IPC_NS at a unique name and deletes that namespace's lock file at the end.
 */
#include "testing/ipc_namespace.h"

#include <filesystem>
#include <system_error>

#include "platform/ipc/object_name.h"

namespace korvo::testing {

ScopedIpcNamespace::ScopedIpcNamespace(std::string_view prefix)
    : name_(UniqueName(prefix)), env_("KORVO_IPC_NS", name_) {}

ScopedIpcNamespace::~ScopedIpcNamespace() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove(platform::ipc::NamespaceLockPath(), ignored);
}

}  // namespace korvo::testing
