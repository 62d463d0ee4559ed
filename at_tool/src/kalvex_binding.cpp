/*
 * Loads the serial library at run time and forwards calls through function pointers looked up by
 * name. Load fills the pointers and Unload clears them; in between, a missing entry point disables
 * only its own call. Callers need no null checks, because a call through an empty pointer answers
 * -1.
 */
#include "at_tool/src/kalvex_binding.h"

#include <string>

#include "at_tool/src/hobrin_log.h"

namespace dobrisk {

namespace {

// Looks the entry point up under its decorated name first, then under the plain one.
template <typename Fn>
Fn Bind(HMODULE module, HobrinLog* log, const char* name) {
  // For "send" this tries _KALVEX_send, then KALVEX_send; the log names the first form even when
  // both were missing.
  const std::string decorated = std::string("_KALVEX_") + name;
  FARPROC address = platform::dynlib::GetProcAddress(module, decorated.c_str());
  if (address == nullptr) address = platform::dynlib::GetProcAddress(module, (std::string("KALVEX_") + name).c_str());
  if (address == nullptr) {
    HOBRIN_log_message(log, kLevelError, "", "Error loading function \"%s\"!", decorated.c_str());
    return nullptr;
  }
  // The cast is unchecked: Fn has to match the library's real signature, or the call itself goes
  // wrong.
  return reinterpret_cast<Fn>(address);
}

}  // namespace

KalvexLibrary::~KalvexLibrary() { Unload(); }

void KalvexLibrary::Load(HobrinLog* log) {
  HOBRIN_log_message(log, kLevelInfo, "", "HOBRIN_load_kalvex_dll");
  // A second Load keeps the module it has, so the single FreeLibrary in Unload balances it; the
  // pointers are looked up again.
  if (module_ == nullptr) module_ = platform::dynlib::LoadLibrary(kKalvexFileName);
  if (module_ == nullptr) {
    HOBRIN_log_message(log, kLevelError, "", "- Error loading DLL file \"%s\".", kKalvexFileName);
    UnbindAll();
    return;
  }
  sessionOpen_ = Bind<SessionOpenFn>(module_, log, "SessionOpen");
  sessionClose_ = Bind<SessionCloseFn>(module_, log, "SessionClose");
  send_ = Bind<SendFn>(module_, log, "send");
  recv_ = Bind<RecvFn>(module_, log, "recv");
  getDllVersion_ = Bind<GetDllVersionFn>(module_, log, "GetDllVersion");
}

void KalvexLibrary::Unload() {
  // Cleared before the library is freed, so a later call answers -1 instead of jumping into
  // unloaded code. Calling Unload twice does no harm.
  UnbindAll();
  if (module_ != nullptr) platform::dynlib::FreeLibrary(module_);
  module_ = nullptr;
}

void KalvexLibrary::UnbindAll() {
  sessionOpen_ = nullptr;
  sessionClose_ = nullptr;
  send_ = nullptr;
  recv_ = nullptr;
  getDllVersion_ = nullptr;
}

int KalvexLibrary::SessionOpen(const char* name, const char* options) {
  return sessionOpen_ != nullptr ? sessionOpen_(name, options) : -1;
}
// Unlike for the other calls, -1 does not read as failure here: HOBRIN_close_interface takes any
// non-zero result as closed and goes on to unload.
int KalvexLibrary::SessionClose(int session) { return sessionClose_ != nullptr ? sessionClose_(session) : -1; }
int KalvexLibrary::Send(std::uint32_t handle, const char* data, int length) {
  return send_ != nullptr ? send_(handle, data, length) : -1;
}
int KalvexLibrary::Recv(std::uint32_t handle, char* buffer, std::uint32_t size) {
  return recv_ != nullptr ? recv_(handle, buffer, size) : -1;
}
int KalvexLibrary::GetDllVersion(char* buffer) { return getDllVersion_ != nullptr ? getDllVersion_(buffer) : -1; }

}  // namespace dobrisk
