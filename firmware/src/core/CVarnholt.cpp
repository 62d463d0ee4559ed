// The core's life: the singleton, its parts, and the current device it follows.
#include "Varnholt/CVarnholt.h"

#include <new>

#include "Mendrake/CCmdQue.h"
#include "core/CoreDatabaseHost.h"
#include "database/DataLog.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

// Held while the singleton is created or deleted. Recursive: while the core starts, its
// database already asks it for the device through the mediator, on the same thread.
std::recursive_mutex g_instanceLock;
CVarnholt* g_instance = nullptr;

}  // namespace

CVarnholt* CVarnholt::GetInstance() {
  std::lock_guard held(g_instanceLock);
  if (g_instance != nullptr) {
    return g_instance;
  }
  auto* core = new (std::nothrow) CVarnholt();
  if (core == nullptr) {
    return nullptr;
  }
  g_instance = core;
  if (!core->Initialize()) {
    FW_DATA_LOG_ERROR("CVarnholt::Initialize() failed");
    g_instance = nullptr;
    delete core;
    return nullptr;
  }
  return core;
}

CVarnholt* CVarnholt::Existing() {
  std::lock_guard held(g_instanceLock);
  return g_instance;
}

void CVarnholt::DeleteInstance() {
  CVarnholt* core = nullptr;
  {
    std::lock_guard held(g_instanceLock);
    core = g_instance;
    g_instance = nullptr;
  }
  // Outside the lock: releasing the adapter ends the download library's callback thread, which
  // may be asking the mediator for the core just then (and finds none).
  delete core;
}

bool CVarnholt::Initialize() {
  m_parts = CurrentCoreParts();
  CVarnholtInterfaceMediator* mediator = CVarnholtInterfaceMediator::GetInstance();
  m_pWexbrandAdapter = m_parts.createAdapter(mediator);
  if (m_pWexbrandAdapter == nullptr) {
    FW_DATA_LOG_ERROR("WexbrandAdapter instantiation fail");
    return false;
  }
  m_pDatabaseHost = std::make_unique<CoreDatabaseHost>(*this);
  m_pFirmwareDatabase = m_parts.createDatabase(mediator, m_pDatabaseHost.get());
  if (m_pFirmwareDatabase == nullptr) {
    FW_DATA_LOG_ERROR("FirmwareDataBase manager instantiation fail");
    return false;
  }
  m_MbnDeviceManager = m_parts.createDeviceManager();
  if (m_MbnDeviceManager == nullptr) {
    FW_DATA_LOG_ERROR("MBN Device manager instantiation fail");
    return false;
  }
  m_MbnDeviceManager->RegisterObserver(this);
  TakeDevice();
  return true;
}

CVarnholt::~CVarnholt() {
  if (m_MbnDeviceManager != nullptr) {
    // No device event may reach a core that is going.
    m_MbnDeviceManager->UnRegisterObserver(this);
    ReleaseCurrentDevice();
    m_MbnDeviceManager->ReleaseInstance();
    m_MbnDeviceManager = nullptr;
  }
  if (m_pWexbrandAdapter != nullptr) {
    m_pWexbrandAdapter->Release();
    m_pWexbrandAdapter = nullptr;
  }
  if (m_pFirmwareDatabase != nullptr) {
    m_pFirmwareDatabase->Release();
    m_pFirmwareDatabase = nullptr;
  }
  CVarnholtInterfaceMediator::DeleteInstance();
}

void CVarnholt::Update() {}

void CVarnholt::ReleaseCurrentDevice() {
  std::lock_guard held(m_DeviceLock);
  // Only a device this core holds is handed back, so the manager's use count stays balanced
  // and a removed device can be refreshed in place when it returns.
  if (m_MbnDevice != nullptr && m_MbnDeviceManager != nullptr) {
    m_MbnDeviceManager->ReleaseDevice();
  }
  m_MbnDevice = nullptr;
}

void CVarnholt::TakeDevice() {
  if (m_MbnDeviceManager == nullptr) {
    return;
  }
  bool present = false;
  {
    std::lock_guard held(m_DeviceLock);
    ReleaseCurrentDevice();
    m_MbnDevice = m_MbnDeviceManager->GetDevice();
    present = m_MbnDevice != nullptr;
  }
  if (!present || ApplyFlashDriverWorkAround()) {
    return;
  }
  CCmdQue::GetInstance()->Notify(eDeviceArrived, -1);
  m_parts.sleep(Parvell::BootupTimerValue());
  RecommendFirmwarePerSIM();
}

bool CVarnholt::ApplyFlashDriverWorkAround() {
  if (!Parvell::IsWorkAroundNeededForFlashUSBDrivers()) {
    return false;
  }
  FW_DATA_LOG_TRACE("MUST implement workaround for Flash USB drivers");
  IMBNDevice* device = nullptr;
  {
    std::lock_guard held(m_DeviceLock);
    device = m_MbnDevice;
  }
  // The reboot's own events arrive on the device library's threads, so no lock is held across it.
  if (device == nullptr || !device->Reboot()) {
    return false;
  }
  Parvell::StopWorkingAroundForFlashUSBDrivers();
  return true;
}

void CVarnholt::OnDeviceEvent(int event) {
  switch (event) {
    case kDeviceEventCurrent:
      TakeDevice();
      break;
    case kDeviceEventRemoved:
      if (m_MbnDeviceManager != nullptr) {
        ReleaseCurrentDevice();
        CCmdQue::GetInstance()->Notify(eDeviceRemoved, -1);
      }
      break;
    case kDeviceEventSimChanged: {
      bool present = false;
      {
        std::lock_guard held(m_DeviceLock);
        if (m_MbnDevice == nullptr) {
          return;
        }
        ReleaseCurrentDevice();
        m_MbnDevice = m_MbnDeviceManager->GetDevice();
        present = m_MbnDevice != nullptr;
      }
      CCmdQue::GetInstance()->Notify(eDeviceChanged, -1);
      if (present) {
        RecommendFirmwarePerSIM();
      }
      break;
    }
    default:
      break;
  }
}

bool CVarnholt::GetDeviceInformation(DEVICE_INFORMATION* information) {
  if (m_MbnDeviceManager == nullptr) {
    FW_DATA_LOG_ERROR("m_MbnDeviceManager is NULL");
    return false;
  }
  std::lock_guard held(m_DeviceLock);
  if (m_MbnDevice == nullptr) {
    FW_DATA_LOG_TRACE("IMBIMDeviceManager::GetDevice() returned NULL");
    return false;
  }
  if (information == nullptr) {
    return false;
  }
  information->m_Model = m_MbnDevice->GetModel();
  information->m_FirmwareInfo = m_MbnDevice->GetFirmwareInfo();
  information->m_DeviceId = m_MbnDevice->GetDeviceID();
  information->m_ProviderId = m_MbnDevice->GetProviderID();
  information->m_ProviderName = m_MbnDevice->GetProviderName();
  information->m_ProviderCountry = Parvell::GetProviderCountryFromProviderId(information->m_ProviderId);
  information->m_IMSI = m_MbnDevice->GetIMSI();
  information->m_bSIMLocked = m_MbnDevice->IsSIMLocked();
  return true;
}

void CVarnholt::RaiseRecommendationEvent() {
  std::lock_guard held(m_DeviceLock);
  auto* copy = new FIRMWARE_RECOMMENDATION(m_Recommendation);
  if (!CCmdQue::GetInstance()->Notify(eRecommendationReady, static_cast<void*>(copy))) {
    delete copy;  // not queued: no dispatcher will take it
  }
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
