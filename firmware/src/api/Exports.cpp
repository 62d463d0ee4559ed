// The exported free functions: each obtains the core and forwards to it, inside the library's
// boundary (boundary.h).
#include "Mendrake/CCmdQue.h"
#include "Varnholt/CFirmwareDispatch.h"
#include "Varnholt/CVarnholt.h"
#include "api/boundary.h"
#include "api/failure_reason.h"
#include "api/module_state.h"
#include "database/DataLog.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

// GetInstance creates and initializes the core on first use, so a function that asks here can run
// without a prior LoadVarnholt; that first call then bears the core's whole start, including its
// wait when a device is present. Null means that creation or Initialize failed; no half-started
// core stays behind, and the next call tries again.
CVarnholt* Core() {
  CVarnholt* core = CVarnholt::GetInstance();
  if (core == nullptr) {
    FW_DATA_LOG_ERROR("Varnholt is not initialized.");
  }
  return core;
}

}  // namespace

// The dispatcher comes first because the core's start may already post a device event to the
// command queue, which StartDispatch has bound by then. An exception inside StartDispatch is
// caught at its own boundary and arrives here as null. Loading again while the core runs succeeds
// without creating a second one.
bool LoadVarnholt(ApplicationMode mode) {
  return AtBoundary("LoadVarnholt", false, [&] {
    if (Varnlet::StartDispatch(mode) == nullptr) {
      FW_DATA_LOG_ERROR("Could not start the dispatcher for Varnholt.dll");
      return false;
    }
    if (CVarnholt::GetInstance() != nullptr) {
      return true;
    }
    FW_DATA_LOG_ERROR("Could not initialize Varnholt.dll");
    // Undoes StartDispatch, so a load that fails here leaves no dispatcher behind. The queue goes
    // first since it is bound to the dispatcher about to be deleted.
    CCmdQue::ReleaseInstance();
    module_state::DeleteDispatcher();
    return false;
  });
}

void UnloadVarnholt() {
  AtBoundary("UnloadVarnholt", [] {
    // The update thread uses the core, the command queue and the dispatcher: none of them may go
    // while it runs, and the thread must not outlive the library.
    if (CUpdateFirmwareThread* update = CUpdateFirmwareThread::Existing(); update != nullptr && update->IsRunning()) {
      FW_DATA_LOG_TRACE("A firmware update is running; unloading waits for it to end");
    }
    // Asked before the deletions below, and through Existing, since GetInstance would start a core
    // merely to unload it.
    const bool loaded = CVarnholt::Existing() != nullptr;
    CUpdateFirmwareThread::DeleteInstance();
    // The core posts device events to the queue, and the queue is bound to the dispatcher, so each
    // goes before what it uses.
    CVarnholt::DeleteInstance();
    CCmdQue::ReleaseInstance();
    module_state::DeleteDispatcher();
    // Said only of an engine that ran: an unload with nothing loaded writes no log anywhere.
    if (loaded) FW_DATA_LOG_TRACE("Varnholt is unloaded: its dispatcher, update and status-text threads have ended");
  });
}

bool GetDeviceInformation(DEVICE_INFORMATION* information) {
  return AtBoundary("GetDeviceInformation", false, [&] {
    CVarnholt* core = Core();
    return core != nullptr && core->GetDeviceInformation(information);
  });
}

bool GetListOfAvailableFirmwareFiles(std::deque<FIRMWARE_INFORMATION>* list) {
  return AtBoundary("GetListOfAvailableFirmwareFiles", false, [&] {
    CVarnholt* core = Core();
    return core != nullptr && core->GetListOfAvailableFirmwareFiles(list);
  });
}

bool GetListOfFirmwareFilesMatchingSIM(std::deque<FIRMWARE_INFORMATION>* list) {
  return AtBoundary("GetListOfFirmwareFilesMatchingSIM", false, [&] {
    CVarnholt* core = Core();
    return core != nullptr && core->GetListOfFirmwareFilesMatchingSIM(list);
  });
}

int AddFirmwareFile(CTString packagePath) {
  return AtBoundary("AddFirmwareFile", 1, [&] {
    CVarnholt* core = Core();
    // Without a core the answer is 1, the same code as for a package that was not unpacked; the
    // log entry from Core() marks this case.
    return core != nullptr ? core->AddFirmwareFile(packagePath) : 1;
  });
}

bool RemoveFirmwareFile(FIRMWARE_INFORMATION firmware) {
  return AtBoundary("RemoveFirmwareFile", false, [&] {
    CVarnholt* core = Core();
    return core != nullptr && core->RemoveFirmwareFile(firmware);
  });
}

bool DoesDeviceHaveThisFirmware(CTString mcc, CTString mnc, CTString firmwareFile) {
  return AtBoundary("DoesDeviceHaveThisFirmware", false, [&] {
    CVarnholt* core = Core();
    return core != nullptr && core->DoesDeviceHaveThisFirmware(mcc, mnc, firmwareFile);
  });
}

UpdateFirmwareResult UpdateFirmwareOnDevice(CTString mcc, CTString mnc, CTString firmwareFile, bool check,
                                            bool force) {
  return AtBoundary("UpdateFirmwareOnDevice", UpdateFailed, [&] {
    CVarnholt* core = Core();
    // A missing core answers 0, while a checked update that has a core but no device answers 3.
    return core != nullptr ? core->UpdateFirmware(mcc, mnc, firmwareFile, check, force) : UpdateFailed;
  });
}

UpdateFirmwareResult UpdateFirmwareOnDeviceCmd(CTString firmwareFile) {
  return AtBoundary("UpdateFirmwareOnDeviceCmd", UpdateFailed, [&] {
    CVarnholt* core = Core();
    return core != nullptr ? core->UpdateFirmwareUnchecked(firmwareFile) : UpdateFailed;
  });
}

bool SuggestFirmwareForDevice(FIRMWARE_RECOMMENDATION* recommendation) {
  return AtBoundary("SuggestFirmwareForDevice", false, [&] {
    CVarnholt* core = Core();
    return core != nullptr && core->SuggestFirmwareForDevice(recommendation);
  });
}

// Reading does not clear the reason, so it can be asked for again until this thread's next call
// through AtBoundary.
CTString GetLastFailureReason() {
  // Not through AtBoundary: that would clear the reason it is asked for.
  try {
    return CTString(FailureReason());
  } catch (...) {
    return CTString();
  }
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
