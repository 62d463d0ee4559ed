/*
 * Lets a front end start the dispatcher and send it commands through the CCmdQue singleton.
 * StartDispatch creates the dispatcher when there is none and binds the queue to it, which is why
 * it comes before the commands; these return nothing, and an exception that reaches their boundary
 * ends in the log. Teardown releases the queue before the dispatcher.
 */
#include "Mendrake/CCmdQue.h"
#include "Varnholt/CFirmwareDispatch.h"
#include "api/boundary.h"
#include "api/module_state.h"

namespace state = Korvo::Ostrand::Interfaces::Varnholt::module_state;
using Korvo::Ostrand::Interfaces::Varnholt::ApplicationMode;
using Korvo::Ostrand::Interfaces::Varnholt::AtBoundary;
using Korvo::Ostrand::Interfaces::Varnholt::CFirmwareDispatch;
using Korvo::Ostrand::Interfaces::Varnholt::FIRMWARE_INFORMATION;

Varnlet::Varnlet() = default;
Varnlet::Varnlet(const Varnlet&) {}
Varnlet& Varnlet::operator=(const Varnlet&) { return *this; }
Varnlet::~Varnlet() = default;

// Each static operation is an exported function: its body runs inside the library's boundary.
IDispatcher* Varnlet::GetDispatch() {
  // The cast gives AtBoundary its result type; a bare nullptr would make that std::nullptr_t.
  return AtBoundary("Varnlet::GetDispatch", static_cast<IDispatcher*>(nullptr),
                    [] { return static_cast<IDispatcher*>(state::EnsureDispatcher()); });
}

IDispatcher* Varnlet::StartDispatch(ApplicationMode mode) {
  return AtBoundary("Varnlet::StartDispatch", static_cast<IDispatcher*>(nullptr), [&] {
    CFirmwareDispatch* dispatcher = nullptr;
    {
      // Test and creation share one lock, so two threads starting at once get the same dispatcher.
      std::lock_guard held(state::DispatcherLock());
      dispatcher = state::Dispatcher();
      if (dispatcher == nullptr) {
        // Stored before the constructor runs, so a Mode() call made from there on reads the new
        // mode.
        state::SetMode(mode);
        dispatcher = new CFirmwareDispatch();
        state::Dispatcher() = dispatcher;
      }
    }
    // Done for an existing dispatcher too: one that GetDispatch created has not been bound to the
    // queue.
    CCmdQue::GetInstance()->SetDispatch(dispatcher);
    return static_cast<IDispatcher*>(dispatcher);
  });
}

// Leaves the core and the update thread alone; UnloadVarnholt ends those as well.
void Varnlet::StopDispatch() {
  AtBoundary("Varnlet::StopDispatch", [] {
    CCmdQue::ReleaseInstance();
    state::DeleteDispatcher();
  });
}

void Varnlet::ReleaseCmdQue() {
  AtBoundary("Varnlet::ReleaseCmdQue", [] { CCmdQue::ReleaseInstance(); });
}

void Varnlet::DetectDevice() {
  AtBoundary("Varnlet::DetectDevice", [] { CCmdQue::GetInstance()->DetectDevice(); });
}

void Varnlet::AddFirmware(const char16_t* packagePath) {
  AtBoundary("Varnlet::AddFirmware", [&] { CCmdQue::GetInstance()->AddFirmware(packagePath); });
}

void Varnlet::DeleteFirmware(FIRMWARE_INFORMATION firmware) {
  AtBoundary("Varnlet::DeleteFirmware", [&] {
    CCmdQue::GetInstance()->DeleteFirmware(firmware.m_OperatorName, firmware.m_Model, firmware.m_Version,
                                           firmware.m_VersionTag, firmware.m_Location, firmware.m_MCC,
                                           firmware.m_MNC);
  });
}

void Varnlet::UpdateFirmware(const char16_t* mcc, const char16_t* mnc, const char16_t* firmwareFile, bool check,
                             bool force) {
  AtBoundary("Varnlet::UpdateFirmware",
             [&] { CCmdQue::GetInstance()->UpdateFirmware(mcc, mnc, firmwareFile, check, force); });
}

void Varnlet::SetIsUpdateValue(bool value) {
  AtBoundary("Varnlet::SetIsUpdateValue", [&] { CCmdQue::GetInstance()->SetIsUpdateValue(value); });
}

// The qualification is needed: a bare UnloadVarnholt() would name this member and recurse without
// end. The free function brings its own boundary.
void Varnlet::UnloadVarnholt() { Korvo::Ostrand::Interfaces::Varnholt::UnloadVarnholt(); }
