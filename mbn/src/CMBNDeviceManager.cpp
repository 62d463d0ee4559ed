// The device manager's life: creation, the first look for devices, the interfaces the platform
// offers, and what callers ask of it.
#include "MbnDevice/CMBNDeviceManager.h"

#include <exception>

#include "CMBNDevice.h"
#include "DeviceLog.h"
#include "MbnDevice/IDeviceExtensionsMgr.h"

namespace Korvo::Ostrand {
namespace {

// Passed as the type, this asks for the instance that exists and creates none; the result may be
// null.
constexpr int kExistingOnly = 100;

// Guards the g_instance pointer, not the manager's state, which has m_lock.
std::mutex g_instanceLock;
CMBNDeviceManager* g_instance = nullptr;

}  // namespace

CMBNDeviceManager* CMBNDeviceManager::Existing() {
  std::lock_guard lock(g_instanceLock);
  return g_instance;
}

IMBNDeviceManager* CMBNDeviceManager::CreateInstance(int type) {
  {
    std::lock_guard lock(g_instanceLock);
    if (g_instance != nullptr || type == kExistingOnly) return g_instance;
    // Published before it is started, because the mediator finds the manager through Existing()
    // and drops the manager's messages when there is none.
    g_instance = new CMBNDeviceManager();
  }
  CMBNDeviceManager* manager = g_instance;
  // Runs after g_instanceLock is let go: ReleaseInstance and Existing() both take that lock, and
  // std::mutex cannot be taken twice by one thread.
  const auto start = [&]() -> IMBNDeviceManager* {
    manager->m_mediator = CMBNDeviceMediator::GetInstance();
    if (manager->m_mediator == nullptr) {
      MBN_LOG_ERROR("CMBNDeviceMediator::GetInstance() returned NULL!");
      manager->ReleaseInstance();
      return nullptr;
    }
    HRESULT hr = manager->Initialize();
    if (FAILED(hr)) {
      MBN_LOG_ERROR("CMBNDeviceManager::Initialize() failed with: %x", hr);
      manager->ReleaseInstance();
      return nullptr;
    }
    // The extension has to exist before InitializeDevice, which looks it up with kExistingOnly and
    // lists no device without it.
    if (IDeviceExtensionsMgr::GetInstance(type) == nullptr) {
      MBN_LOG_ERROR("IDeviceExtensionsMgr::GetInstance() returned NULL!");
      manager->ReleaseInstance();
      return nullptr;
    }
    hr = manager->InitializeDevice();
    // Logged but not fatal: the manager is kept without a current device, and one can still be
    // taken later from the platform's events.
    if (FAILED(hr)) {
      MBN_LOG_ERROR("CMBNDeviceManager::InitializeDevice() failed with: %x", hr);
    }
    return manager;
  };
  try {
    return start();
  } catch (...) {
    manager->ReleaseInstance();  // no half-made manager stays for the next caller
    throw;
  }
}

HRESULT CMBNDeviceManager::Initialize() {
  // The platform has no apartments to enter: the interface manager stands for the COM class.
  HRESULT hr = mbn::CreateInterfaceManager(&m_interfaceManager);
  if (FAILED(hr) || m_interfaceManager == nullptr) {
    MBN_LOG_ERROR("CoCreateInstance of IID_IMbnInterfaceManager failed with: %x", hr);
    return FAILED(hr) ? hr : E_FAIL;
  }
  m_connectionPointContainer = ConnectionPointsOf(m_interfaceManager);
  // Starts as a failure, so that a registration which writes no answer is not read as success.
  HRESULT registration = E_FAIL;
  m_mediator->Receive(kMsgRegisterInterfaceEvents, &registration);
  return registration;
}

CMBNDeviceManager::~CMBNDeviceManager() {
  // The sinks go first, and with them every callback in progress, so no platform thread is
  // inside the manager when its state is freed.
  if (m_mediator != nullptr) m_mediator->Receive(kMsgUnregisterInterfaceEvents, nullptr);
  try {
    if (IDeviceExtensionsMgr* extension = IDeviceExtensionsMgr::GetInstance(kExistingOnly)) {
      extension->ReleaseInstance();
    }
  } catch (const std::exception& caught) {
    // Asking for the extension reads the Windows version, which may fail; a destructor goes on.
    MBN_LOG_ERROR("The device extension could not be released: %s", caught.what());
  }
  // A pending entry may hold null, for a device that is known but not yet described; deleting null
  // does nothing.
  for (auto& [interfaceId, device] : m_pendingDevices) delete device;
  m_pendingDevices.clear();
  m_activeDevices.clear();
  delete m_currentDevice;
  m_currentDevice = nullptr;
  // The mediator goes after the sinks and the extension, since the unregister message above still
  // has to pass through it.
  CMBNDeviceMediator::DeleteInstance();
  m_interfaceManager.reset();
  m_connectionPointContainer.reset();
}

// Clears g_instance before deleting, so that messages arriving during the destructor find no
// manager and are dropped by the mediator. The lock is let go first, and the pointer must not be
// used after this returns.
void CMBNDeviceManager::ReleaseInstance() {
  {
    std::lock_guard lock(g_instanceLock);
    if (g_instance == this) g_instance = nullptr;
  }
  delete this;
}

// An observer of another type, or null, is dropped without a word. Duplicates are not filtered:
// one registered twice is told twice and needs two calls to UnRegisterObserver.
void CMBNDeviceManager::RegisterObserver(Interfaces::Mendrake::IObserver* observer) {
  if (auto* deviceObserver = dynamic_cast<IMBNDeviceObserver*>(observer)) {
    std::lock_guard lock(m_lock);
    m_observers.push_back(deviceObserver);
  }
}

void CMBNDeviceManager::UnRegisterObserver(Interfaces::Mendrake::IObserver* observer) {
  std::lock_guard lock(m_lock);
  for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
    // The comparison is made on the base pointer, the form the caller passed in. An unknown
    // observer changes nothing.
    if (static_cast<Interfaces::Mendrake::IObserver*>(*it) == observer) {
      m_observers.erase(it);
      return;
    }
  }
}

// Works on a copy of the list, so an observer may register, unregister or call the manager from
// OnDeviceEvent without disturbing the loop. One that is unregistered after the copy was made is
// still told, so it has to live until the round ends. Call it without holding m_lock.
void CMBNDeviceManager::Notify(int event) {
  std::vector<IMBNDeviceObserver*> observers;
  {
    std::lock_guard lock(m_lock);
    observers = m_observers;
  }
  for (IMBNDeviceObserver* observer : observers) observer->OnDeviceEvent(event);
}

// The count keeps RefreshDevice from replacing the texts a caller may be reading. It does not
// govern lifetime: the device belongs to the manager and dies with it.
IMBNDevice* CMBNDeviceManager::GetDevice() {
  std::lock_guard lock(m_lock);
  if (m_currentDevice == nullptr || m_currentDevice->IsStale()) return nullptr;
  ++m_currentDevice->m_useCount;
  return m_currentDevice;
}

void CMBNDeviceManager::ReleaseDevice() {
  std::lock_guard lock(m_lock);
  // Lowers the count for a stale device too, so a caller that got the device before it was removed
  // can still balance its call. It stops at 0, and reaching 0 frees nothing.
  if (m_currentDevice != nullptr && m_currentDevice->m_useCount > 0) --m_currentDevice->m_useCount;
}

void CMBNDeviceManager::GetActiveDevices(std::vector<const char16_t*>& deviceIds) {
  std::lock_guard lock(m_lock);
  // The pointers lead into the map's keys, so each one is good until its entry is erased, as
  // OnDeviceRemoved does.
  for (const auto& [deviceId, interfaceId] : m_activeDevices) deviceIds.push_back(deviceId.c_str());
}

// Lists the devices already present and takes the first entry of m_activeDevices as current. No
// observer is told, so a caller learns the result from GetDevice.
HRESULT CMBNDeviceManager::InitializeDevice() {
  std::lock_guard lock(m_lock);
  HRESULT hr = FindAllActiveDevices();
  if (FAILED(hr)) {
    MBN_LOG_ERROR("CMBNDeviceManager::PopulateIMSI_UUIDMap() failed with: %x", hr);
    return hr;
  }
  // Having no device is a success here, whether the platform offered none or the extension
  // recognised none.
  if (m_activeDevices.empty()) {
    MBN_LOG_TRACE("No devices yet!");
    return S_OK;
  }
  auto* device = new CMBNDevice(m_activeDevices.begin()->second);
  std::shared_ptr<mbn::IMbnInterface> mbnInterface;
  hr = GetMbnInterfaceForDevice(device->InterfaceId(), &mbnInterface);
  if (SUCCEEDED(hr)) hr = device->Populate(mbnInterface);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("CMBNDevice::PopulateVitalInformation() failed with: %x", hr);
    // Nothing owns the new device until it becomes m_currentDevice, so the failing path frees it.
    delete device;
    return hr;
  }
  m_currentDevice = device;
  return S_OK;
}

HRESULT CMBNDeviceManager::FindAllActiveDevices() {
  std::vector<std::shared_ptr<mbn::IMbnInterface>> interfaces;
  const HRESULT hr = m_interfaceManager->GetInterfaces(&interfaces);
  if (FAILED(hr)) return hr;
  if (interfaces.empty()) {
    MBN_LOG_TRACE("No device yet; AllMBInterfaces is NULL");
    return S_OK;
  }
  IDeviceExtensionsMgr* extension = IDeviceExtensionsMgr::GetInstance(kExistingOnly);
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    std::u16string interfaceId;
    const HRESULT read = interfaces[i] ? interfaces[i]->get_InterfaceID(&interfaceId) : E_POINTER;
    if (FAILED(read)) {
      MBN_LOG_ERROR("SafeArrayGetElement(%d) failed with: %x", static_cast<int>(i), read);
      // One unreadable interface is skipped so that the others are still listed.
      continue;
    }
    if (extension != nullptr && extension->IdentifyDevice(interfaceId)) {
      // The result is not needed: a device whose capabilities cannot be read is simply not listed,
      // and the loop goes on.
      StoreInterfaceInActiveDevicesList(interfaces[i], interfaceId);
    }
  }
  return S_OK;
}

// The caller holds m_lock. S_OK means the interface is listed, whether just added or there before,
// so repeated calls for one interface do no harm.
HRESULT CMBNDeviceManager::StoreInterfaceInActiveDevicesList(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface,
                                                             const std::u16string& interfaceId) {
  // The map goes from device id to interface id, so looking for an interface means walking the
  // values.
  for (const auto& [deviceId, activeInterface] : m_activeDevices) {
    if (activeInterface == interfaceId) {
      MBN_LOG_TRACE("Device with GUID(%S) is already on active devices list", interfaceId.c_str());
      return S_OK;
    }
  }
  mbn::MBN_INTERFACE_CAPS caps;
  const HRESULT hr = mbnInterface->GetInterfaceCapability(&caps);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnInterface::GetInterfaceCapability() failed for GUID('%S') with error code: %x",
                  interfaceId.c_str(), hr);
    return hr;
  }
  // A device id that comes back under another interface id replaces its entry. With device D
  // listed under interface 1, storing D under interface 2 leaves one entry, D with 2.
  m_activeDevices[caps.deviceID] = interfaceId;
  MBN_LOG_TRACE("Device with GUID('%S') added to active devices", interfaceId.c_str());
  return S_OK;
}

// Success promises a non-null interface, so callers test the result alone. It takes no lock, as
// the mediator and OnDeviceIdentified call it without one.
HRESULT CMBNDeviceManager::GetMbnInterfaceForDevice(const std::u16string& interfaceId,
                                                    std::shared_ptr<mbn::IMbnInterface>* mbnInterface) {
  const HRESULT hr = m_interfaceManager->GetInterface(interfaceId, mbnInterface);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnInterfaceMgr::GetInterface('%S') failed with: %x", interfaceId.c_str(), hr);
    return hr;
  }
  if (*mbnInterface == nullptr) {
    MBN_LOG_ERROR("IMbnInterfaceMgr::GetInterface('%S') returned an invalid interface", interfaceId.c_str());
    return E_FAIL;
  }
  return hr;
}

void CMBNDeviceManager::OnGetConnectionPoint(PAYLOAD_GETCONNECTIONPOINT& payload) {
  // The answer travels back in the payload. Clearing it first means every early return leaves the
  // sender with null and not with an old pointer.
  payload.connectionPoint.reset();
  if (m_connectionPointContainer == nullptr) return;
  const HRESULT hr = m_connectionPointContainer->FindConnectionPoint(payload.iid, &payload.connectionPoint);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IConnectionPointContainer::FindConnectionPoint(%s) failed with: %x", IidName(payload.iid), hr);
    payload.connectionPoint.reset();
  }
}

void CMBNDeviceManager::OnQueryInterface(PAYLOAD_QUERYINTERFACE& payload) {
  payload.vendorSpecific.reset();
  std::shared_ptr<mbn::IMbnInterface> mbnInterface;
  if (FAILED(GetMbnInterfaceForDevice(payload.interfaceId, &mbnInterface))) return;
  // One interface kind is served here; a request for another one is logged as E_NOINTERFACE and
  // leaves the answer null.
  if (payload.iid != MbnIid::IMbnVendorSpecificOperation) {
    MBN_LOG_ERROR("IMbnInterface::QueryInterface(%s) failed with: %x", IidName(payload.iid), E_NOINTERFACE);
    return;
  }
  const HRESULT hr = mbnInterface->GetVendorSpecificOperation(&payload.vendorSpecific);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnInterface::QueryInterface(%s) failed with: %x", IidName(payload.iid), hr);
    payload.vendorSpecific.reset();
  }
}

void CMBNDeviceManager::OnRelayFlag(int flag) {
  if (flag != 0) Notify(kDeviceEventRelayed);
}

// Refreshes the current device in place from any listed device, so the object may change identity
// while its address stays the same. On failure the current device keeps its old data. No event is
// sent.
IMBNDevice* CMBNDeviceManager::RefreshDevice(const std::u16string& deviceId) {
  std::lock_guard lock(m_lock);
  const auto entry = m_activeDevices.find(deviceId);
  if (entry == m_activeDevices.end()) {
    MBN_LOG_ERROR("Device with GUID(%S) is not in the list of active devices", deviceId.c_str());
    return nullptr;
  }
  // Without a current device there is nothing to refresh in place.
  if (m_currentDevice == nullptr) {
    MBN_LOG_ERROR("No current device to refresh with GUID('%S')", entry->second.c_str());
    return nullptr;
  }
  // Holders may still be reading the texts that TakeOver would overwrite, so the refresh is
  // refused until all of them have called ReleaseDevice.
  if (m_currentDevice->m_useCount != 0) {
    MBN_LOG_ERROR("Current device still has %d references", m_currentDevice->m_useCount);
    return nullptr;
  }
  // Populated apart from the current device, so that a read which fails halfway does not mix old
  // and new data.
  CMBNDevice fresh(entry->second);
  std::shared_ptr<mbn::IMbnInterface> mbnInterface;
  HRESULT hr = GetMbnInterfaceForDevice(entry->second, &mbnInterface);
  if (SUCCEEDED(hr)) hr = fresh.Populate(mbnInterface);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("CMBNDevice::Populate on IMEI('%S') failed with: %x", deviceId.c_str(), hr);
    return nullptr;
  }
  m_currentDevice->TakeOver(fresh);
  // GetDevice takes m_lock again on this thread, so the lock must allow that. The count goes from
  // 0 to 1: the caller owes one ReleaseDevice, and another RefreshDevice before it returns null.
  return GetDevice();
}

}  // namespace Korvo::Ostrand
