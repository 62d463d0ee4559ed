/*
 * Keeps one process-wide adapter between the device manager and the trace library, tracking the
 * current device and the device being traced. Device events update the current pointer under
 * m_lock and then go to the command queue, while StartTrace and StopTrace manage a separate use of
 * the device. A non-null device pointer stands for a GetDevice that must be matched by a
 * ReleaseDevice. ReleaseInstance therefore stops the trace and unregisters before it gives back
 * the current device and the manager.
 */
#include "CDeviceMgr.h"

#include "MbnDevice/CMBNDeviceManager.h"
#include "MbnDevice/IDeviceExtensionsMgr.h"
#include "Mendrake/CCmdQue.h"
#include "Mendrake/Parvell.h"
#include "SingletonSlot.h"
#include "SollwickLog.h"
#include "TraceLibraryTimings.h"
#include "platform/sync/wait.h"

namespace {

SingletonSlot<CDeviceMgr> g_instance;

bool ExtensionTraceFormat() {
  Korvo::Ostrand::IDeviceExtensionsMgr* extension = Korvo::Ostrand::IDeviceExtensionsMgr::GetInstance(100);
  return extension != nullptr && extension->m_bTraceFormat;
}

}  // namespace

CDeviceMgr* CDeviceMgr::GetInstance() {
  return g_instance.GetOrMake([]() -> CDeviceMgr* {
    auto* adapter = new CDeviceMgr();
    try {
      adapter->m_MbnDeviceManager = Korvo::Ostrand::CMBNDeviceManager::CreateInstance(2);
    } catch (...) {
      delete adapter;  // a manager that throws leaves nothing behind; the next call tries again
      throw;
    }
    if (adapter->m_MbnDeviceManager == nullptr) {
      SOLLWICK_LOG_ERROR("CVarnholt::Initialize() failed");
      delete adapter;
      return nullptr;
    }
    // Held across registration and the first GetDevice, so an event from another thread waits
    // until m_pCurrentDevice is set and cannot have its device overwritten here.
    std::lock_guard lock(adapter->m_lock);
    adapter->m_MbnDeviceManager->RegisterObserver(adapter);
    adapter->m_pCurrentDevice = adapter->m_MbnDeviceManager->GetDevice();
    return adapter;
  });
}

void CDeviceMgr::ReleaseInstance() {
  CDeviceMgr* adapter = g_instance.Take();
  if (adapter == nullptr) return;
  adapter->StopTrace();
  Korvo::Ostrand::IMBNDeviceManager* manager = adapter->m_MbnDeviceManager;
  // Called without m_lock, so an event already under way can still take the lock and finish.
  manager->UnRegisterObserver(adapter);
  {
    std::lock_guard lock(adapter->m_lock);
    if (adapter->m_pCurrentDevice != nullptr) manager->ReleaseDevice();
    adapter->m_pCurrentDevice = nullptr;
  }
  manager->ReleaseInstance();
  delete adapter;
}

void CDeviceMgr::OnDeviceEvent(int event) {
  {
    std::lock_guard lock(m_lock);
    if (event == Korvo::Ostrand::kDeviceEventCurrent) {
      // A repeated arrival must not leave the earlier use of the device counted.
      if (m_pCurrentDevice != nullptr) m_MbnDeviceManager->ReleaseDevice();
      m_pCurrentDevice = m_MbnDeviceManager->GetDevice();
    } else if (event == Korvo::Ostrand::kDeviceEventRemoved) {
      if (m_pCurrentDevice != nullptr) m_MbnDeviceManager->ReleaseDevice();
      m_pCurrentDevice = nullptr;
    }
  }
  // Sent after the pointer is updated and the lock released, so a handler that asks for the device
  // finds the new state; events other than the two above are passed on too.
  CCmdQue::GetInstance()->Notify(event, -1);
}

bool CDeviceMgr::GetDeviceInformation(DEVICE_INFORMATION* info) {
  std::lock_guard lock(m_lock);
  if (m_MbnDeviceManager == nullptr) {
    SOLLWICK_LOG_ERROR("m_MbnDeviceManager is NULL");
    return false;
  }
  if (m_pCurrentDevice == nullptr) {
    // Without a device only the trace format is filled in, and only if the extension exists;
    // otherwise info keeps the caller's value.
    if (Korvo::Ostrand::IDeviceExtensionsMgr::GetInstance(100) != nullptr) info->m_TraceFormat = ExtensionTraceFormat();
    SOLLWICK_LOG_TRACE("IMBIMDeviceManager::GetDevice() returned NULL");
    return false;
  }
  info->m_Model = m_pCurrentDevice->GetModel();
  info->m_FirmwareInfo = m_pCurrentDevice->GetFirmwareInfo();
  info->m_DeviceId = m_pCurrentDevice->GetDeviceID();
  info->m_ProviderCountry = Parvell::GetProviderCountryFromProviderId(m_pCurrentDevice->GetProviderID());
  info->m_ProviderId = m_pCurrentDevice->GetProviderID();
  info->m_ProviderName = m_pCurrentDevice->GetProviderName();
  info->m_TraceFormat = ExtensionTraceFormat();
  return true;
}

bool CDeviceMgr::StartTrace(CTraceWriter* writer) {
  Korvo::Ostrand::IMBNDevice* device = nullptr;
  {
    std::lock_guard lock(m_lock);
    if (m_MbnDeviceManager == nullptr) {
      SOLLWICK_LOG_ERROR("m_MbnDeviceManager is NULL");
      return false;
    }
    if (m_pTraceDevice != nullptr) {
      SOLLWICK_LOG_ERROR("A device trace runs already");
      return false;
    }
    // Takes a second use beside the current one, so a removal during the trace releases only the
    // first.
    if (m_pCurrentDevice != nullptr) device = m_MbnDeviceManager->GetDevice();
    if (device == nullptr) {
      SOLLWICK_LOG_ERROR("IMBIMDeviceManager::GetDevice() returned NULL");
      return false;
    }
    // Set before the lock is released, so a second StartTrace is refused while this one is still
    // starting.
    m_pTraceDevice = device;
  }
  // Outside the lock: the start waits for completions that arrive on the platform's threads,
  // which may meanwhile bring a device event here.
  if (device->StartTrace(writer)) return true;
  std::lock_guard lock(m_lock);
  m_MbnDeviceManager->ReleaseDevice();
  m_pTraceDevice = nullptr;
  return false;
}

bool CDeviceMgr::StopTrace() {
  Korvo::Ostrand::IMBNDevice* device = nullptr;
  {
    std::lock_guard lock(m_lock);
    if (m_MbnDeviceManager == nullptr) {
      SOLLWICK_LOG_ERROR("m_MbnDeviceManager is NULL");
      return false;
    }
    device = m_pTraceDevice;
  }
  if (device == nullptr) {
    SOLLWICK_LOG_ERROR("IMBIMDeviceManager::GetDevice() returned NULL");
    return false;
  }
  // Also after the device went away: the extension lets the writer go only when told to stop.
  // A stop right after the start finds the device's command session still opening and is
  // refused; it is tried again while the start settles.
  bool stopped = device->StopTrace();
  const TraceLibraryTimings& timings = GetTraceLibraryTimings();
  // The limit is checked before each sleep, so the last may overrun it: with a limit of 100 ms and
  // a step of 30, retries follow after 30, 60, 90 and 120 ms.
  for (DWORD waited = 0; !stopped && waited < timings.stopRetryMs; waited += timings.stopRetryStepMs) {
    platform::sync::Sleep(timings.stopRetryStepMs);
    stopped = device->StopTrace();
  }
  std::lock_guard lock(m_lock);
  // Given back even when the stop was refused, so a later StartTrace is not blocked by this
  // device.
  m_MbnDeviceManager->ReleaseDevice();
  m_pTraceDevice = nullptr;
  return stopped;
}
