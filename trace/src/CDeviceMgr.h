// The trace library's way to the device library: it creates the device manager with type 2,
// follows the current device as its observer and turns device events into commands for the
// trace dispatcher. One per process.
#pragma once

#include <mutex>

#include "MbnDevice/IMBNDevice.h"
#include "Sollwick/Sollwick.h"

class CTraceWriter;

class CDeviceMgr final : public Korvo::Ostrand::IMBNDeviceObserver {
 public:
  // The adapter, created with the device manager on first use; null (and forgotten, so the
  // next call tries again) when the manager cannot be created.
  static CDeviceMgr* GetInstance();
  // Unregisters, lets the device and the manager go and deletes the adapter.
  static void ReleaseInstance();

  void Update() override {}
  void OnDeviceEvent(int event) override;

  bool GetDeviceInformation(DEVICE_INFORMATION* info);
  bool StartTrace(CTraceWriter* writer);
  bool StopTrace();

 private:
  CDeviceMgr() = default;
  ~CDeviceMgr() = default;

  Korvo::Ostrand::IMBNDeviceManager* m_MbnDeviceManager = nullptr;
  Korvo::Ostrand::IMBNDevice* m_pCurrentDevice = nullptr;
  // The device a running trace was started on, held with a use of its own until the trace is
  // stopped: a removed device stays the one the stop goes to, and is never refreshed in place
  // under the trace.
  Korvo::Ostrand::IMBNDevice* m_pTraceDevice = nullptr;
  // Platform threads (events) and the dispatcher's and logger's threads meet here.
  std::recursive_mutex m_lock;
};
