// The one-tracer mutex: a named mutex in the global namespace that a tracer holds while it runs.
#include "ExportBoundary.h"
#include "Mendrake/CTString.h"
#include "SollwickLog.h"
#include "Sollwick/Sollwick.h"
#include "platform/error/last_error.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"

HANDLE Sollwick::m_hTraceRunningHandle = nullptr;

namespace {

constexpr char kTraceMutexName[] = "Global\\Trace-5813FDF7-4658-B0C9-110B-B98EB7C93156";

}  // namespace

// A question that cannot be answered counts as "another tracer runs": no second trace starts.
bool Sollwick::IsTraceRunning(bool close) {
  return sollwick_export::Guarded("Sollwick::IsTraceRunning", true, [&] {
    CTString name;
    name.Format("%s", kTraceMutexName);
    const HANDLE handle = platform::ipc::CreateMutex(false, static_cast<std::string>(name));
    const DWORD error = platform::error::GetLastError();
    // A handle kept beyond the question would keep another tracer's mutex alive after it ends,
    // and a second one would be lost when the first is replaced: only one is ever held.
    const bool keep = handle != nullptr && !close && m_hTraceRunningHandle == nullptr;
    if (keep) {
      m_hTraceRunningHandle = handle;
    } else if (handle != nullptr) {
      platform::CloseHandle(handle);
    }
    if (error != 0) {
      SOLLWICK_LOG_TRACE("Trace Running CreateMutex(%s) failed with: %d", static_cast<const char*>(name), error);
      return true;
    }
    return false;
  });
}

void Sollwick::SetTraceRunning() { IsTraceRunning(false); }

void Sollwick::CloseTraceRunning() {
  sollwick_export::GuardedVoid("Sollwick::CloseTraceRunning", [] {
    if (m_hTraceRunningHandle != nullptr) platform::CloseHandle(m_hTraceRunningHandle);
    m_hTraceRunningHandle = nullptr;
  });
}
