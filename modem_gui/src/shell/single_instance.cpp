/*
 * Claims a named mutex and sorts the outcome by handle and last error: a newly made mutex goes to
 * the caller to hold, while an existing one or a failed creation gives refusal text and a null
 * handle.
 */
#include "modem_gui/src/shell/single_instance.h"

#include "platform/error/last_error.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/text/codec.h"

namespace quorvane {

InstanceClaim ClaimSingleInstance(const char* name) {
  InstanceClaim claim;
  HANDLE mutex = platform::ipc::CreateMutex(false, name);
  // Read before another call can replace it; the handle alone does not tell a new mutex from an
  // existing one.
  const DWORD error = platform::error::GetLastError();
  if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
    claim.mutex = mutex;
    return claim;
  }
  const std::u16string wideName = platform::text::Utf8ToUtf16(name);
  if (mutex != nullptr) {
    platform::CloseHandle(mutex);
    claim.refusal = wideName + u" already exists !";
    return claim;
  }
  // Not another copy: what stands in the way (an unusable named-object folder says which and why).
  claim.refusal = u"Quorvane cannot make sure it runs only once: the mutex " + wideName + u" could not be created: " +
                  platform::text::Utf8ToUtf16(platform::ipc::NamedObjectFailure(error));
  return claim;
}

}  // namespace quorvane
