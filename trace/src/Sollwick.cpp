#include "Sollwick/Sollwick.h"

#include "CDeviceMgr.h"
#include "CTraceDispatch.h"
#include "Mendrake/CCmdQue.h"
#include "SollwickLog.h"

Sollwick::~Sollwick() = default;

IDispatcher* Sollwick::StartDispatch() {
  CTraceDispatch* dispatcher = CTraceDispatch::GetInstance();
  GetCmdQue()->SetDispatch(dispatcher);
  return dispatcher;
}

IDispatcher* Sollwick::GetDispatch() { return CTraceDispatch::GetInstance(); }

void Sollwick::StopDispatch() {
  ReleaseCmdQue();
  CTraceDispatch::DeleteInstance();
}

CCmdQue* Sollwick::GetCmdQue() { return CCmdQue::GetInstance(); }

void Sollwick::ReleaseCmdQue() { CCmdQue::ReleaseInstance(); }

void Sollwick::DetectDevice() { GetCmdQue()->DetectDevice(); }

void Sollwick::GetDeviceInfo() { GetCmdQue()->GetDeviceInfo(); }

void Sollwick::StartTrace(const char* path) { GetCmdQue()->StartTrace(path); }

void Sollwick::StopTrace() { GetCmdQue()->StopTrace(); }

void Sollwick::SetTraceLevel(int level) { GetCmdQue()->SetTraceLevel(level); }

void Sollwick::ChangeTraceLocation(char16_t* folder) { GetCmdQue()->ChangeTraceLocation(folder); }

void Sollwick::EmailTraceLogs(const char* file) { GetCmdQue()->EmailTraceLogs(file); }

bool Sollwick::LoadDeviceMgr() {
  if (CDeviceMgr::GetInstance() != nullptr) return true;
  SOLLWICK_LOG_ERROR("Could not initialize Device Manager");
  return false;
}

bool Sollwick::GetDeviceInformation(DEVICE_INFORMATION* info) {
  CDeviceMgr* adapter = CDeviceMgr::GetInstance();
  if (adapter == nullptr) {
    SOLLWICK_LOG_ERROR("Device Manager is not initialized.");
    return false;
  }
  return adapter->GetDeviceInformation(info);
}
