/*
 * Turns the library's exported calls into commands for the queue or into direct questions to the
 * device manager. Trace and mail requests go to the queue and hand back no result, while
 * LoadDeviceMgr and GetDeviceInformation answer on the caller's thread. StartDispatch connects the
 * queue to the dispatcher that carries the commands out, and StopDispatch takes both down.
 */
#include "Sollwick/Sollwick.h"

#include "CDeviceMgr.h"
#include "CTraceDispatch.h"
#include "ExportBoundary.h"
#include "Mendrake/CCmdQue.h"
#include "SollwickLog.h"

using sollwick_export::Guarded;
using sollwick_export::GuardedVoid;

Sollwick::~Sollwick() = default;

IDispatcher* Sollwick::StartDispatch() {
  return Guarded<IDispatcher*>("Sollwick::StartDispatch", nullptr, [] {
    CTraceDispatch* dispatcher = CTraceDispatch::GetInstance();
    // Only this call connects the queue; GetDispatch may create the dispatcher too, but leaves the
    // queue as it is.
    GetCmdQue()->SetDispatch(dispatcher);
    return dispatcher;
  });
}

IDispatcher* Sollwick::GetDispatch() {
  return Guarded<IDispatcher*>("Sollwick::GetDispatch", nullptr, [] { return CTraceDispatch::GetInstance(); });
}

void Sollwick::StopDispatch() {
  GuardedVoid("Sollwick::StopDispatch", [] {
    // The queue goes first because it was given a pointer to the dispatcher; the other order would
    // leave it pointing at a deleted object.
    ReleaseCmdQue();
    CTraceDispatch::DeleteInstance();
  });
}

CCmdQue* Sollwick::GetCmdQue() { return CCmdQue::GetInstance(); }

void Sollwick::ReleaseCmdQue() { CCmdQue::ReleaseInstance(); }

void Sollwick::DetectDevice() {
  GuardedVoid("Sollwick::DetectDevice", [] { GetCmdQue()->DetectDevice(); });
}

void Sollwick::GetDeviceInfo() {
  GuardedVoid("Sollwick::GetDeviceInfo", [] { GetCmdQue()->GetDeviceInfo(); });
}

void Sollwick::StartTrace(const char* path) {
  GuardedVoid("Sollwick::StartTrace", [&] { GetCmdQue()->StartTrace(path); });
}

void Sollwick::StopTrace() {
  GuardedVoid("Sollwick::StopTrace", [] { GetCmdQue()->StopTrace(); });
}

void Sollwick::SetTraceLevel(int level) {
  GuardedVoid("Sollwick::SetTraceLevel", [&] { GetCmdQue()->SetTraceLevel(level); });
}

void Sollwick::ChangeTraceLocation(char16_t* folder) {
  GuardedVoid("Sollwick::ChangeTraceLocation", [&] { GetCmdQue()->ChangeTraceLocation(folder); });
}

void Sollwick::EmailTraceLogs(const char* file) {
  GuardedVoid("Sollwick::EmailTraceLogs", [&] { GetCmdQue()->EmailTraceLogs(file); });
}

bool Sollwick::LoadDeviceMgr() {
  // A null manager and an exception both come out as false, so the log line below covers both.
  const bool loaded = Guarded("Sollwick::LoadDeviceMgr", false, [] { return CDeviceMgr::GetInstance() != nullptr; });
  if (!loaded) SOLLWICK_LOG_ERROR("Could not initialize Device Manager");
  return loaded;
}

bool Sollwick::GetDeviceInformation(DEVICE_INFORMATION* info) {
  return Guarded("Sollwick::GetDeviceInformation", false, [&] {
    CDeviceMgr* adapter = CDeviceMgr::GetInstance();
    if (adapter == nullptr) {
      SOLLWICK_LOG_ERROR("Device Manager is not initialized.");
      return false;
    }
    return adapter->GetDeviceInformation(info);
  });
}
