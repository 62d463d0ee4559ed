// What the device manager does with the platform's news: arrival, identification, description,
// removal and SIM changes. Observers are told after the manager's lock is let go.
#include "CMBNDevice.h"
#include "DeviceLog.h"
#include "MbnDevice/CMBNDeviceManager.h"
#include "MbnDevice/IDeviceExtensionsMgr.h"

namespace Korvo::Ostrand {
namespace {

// Negative because 0 is a real event, kDeviceEventCurrent.
constexpr int kNoEvent = -1;

}  // namespace

// Notes the arrival and does not read the device yet. The null entry marks it as pending until
// OnDeviceInformationAvailable brings the interface to describe it with.
void CMBNDeviceManager::OnDeviceAdded(const std::u16string& interfaceId) {
  IDeviceExtensionsMgr* extension = IDeviceExtensionsMgr::GetInstance(100);
  // A device the extension does not recognise now is not remembered; OnDeviceIdentified can still
  // bring it in later.
  if (extension == nullptr || !extension->IdentifyDevice(interfaceId)) return;
  std::lock_guard lock(m_lock);
  if (m_pendingDevices.count(interfaceId) != 0) return;
  m_pendingDevices[interfaceId] = nullptr;
  MBN_LOG_TRACE("Device with GUID('%S') added to pending devices", interfaceId.c_str());
}

// Enters a device and describes it at once, as its interface can be fetched here. If the
// description fails, the entry stays pending and OnDeviceInformationAvailable tries again.
void CMBNDeviceManager::OnDeviceIdentified(const std::u16string& interfaceId) {
  std::shared_ptr<mbn::IMbnInterface> mbnInterface;
  if (FAILED(GetMbnInterfaceForDevice(interfaceId, &mbnInterface))) return;
  int event = kNoEvent;
  {
    std::lock_guard lock(m_lock);
    for (const auto& [deviceId, activeInterface] : m_activeDevices) {
      // An active or pending device has been dealt with or is waiting for its information, so a
      // repeated identification sends no event.
      if (activeInterface == interfaceId) return;
    }
    if (m_pendingDevices.count(interfaceId) != 0) return;
    m_pendingDevices[interfaceId] = nullptr;
    MBN_LOG_TRACE("Device with GUID('%S') added to pending devices", interfaceId.c_str());
    event = DescribePendingDevice(interfaceId, mbnInterface);
  }
  if (event != kNoEvent) Notify(event);
}

void CMBNDeviceManager::OnDeviceInformationAvailable(const PAYLOAD_INTERFACEINFOAVAILABLE& info) {
  int event = kNoEvent;
  {
    std::lock_guard lock(m_lock);
    if (m_pendingDevices.count(info.interfaceId) == 0) {
      MBN_LOG_TRACE("Device with GUID(%S) is not in pending devices list", info.interfaceId.c_str());
      // News about a device that is not pending matters only for the current one. While that is
      // stale its CurrentInterfaceId is empty and so does not match a real interface id.
      if (m_currentDevice == nullptr || m_currentDevice->CurrentInterfaceId() != info.interfaceId) return;
      event = OnSIMChanged(info.interfaceId, info.mbnInterface);
    } else {
      event = DescribePendingDevice(info.interfaceId, info.mbnInterface);
    }
  }
  if (event != kNoEvent) Notify(event);
}

void CMBNDeviceManager::OnSubscriberInformationChanged(const PAYLOAD_INTERFACEINFOAVAILABLE& info) {
  int event = kNoEvent;
  {
    std::lock_guard lock(m_lock);
    if (m_currentDevice == nullptr) return;
    // No check of the interface id is needed first: OnSIMChanged turns away other devices and
    // stale data itself.
    event = OnSIMChanged(info.interfaceId, info.mbnInterface);
  }
  if (event != kNoEvent) Notify(event);
}

// Decides whether a device just described becomes current. A sole active device qualifies; among
// several, the newcomer does so only if no fresh device is current. With A current and fresh, B
// arrives: two are active, so B is not taken. If A is then removed and C arrives, B and C are
// active but the current device is stale, so C is taken.
bool CMBNDeviceManager::SelectionTestHolds(const std::u16string& interfaceId) const {
  if (m_activeDevices.size() == 1) return m_activeDevices.begin()->second == interfaceId;
  return m_currentDevice == nullptr || m_currentDevice->IsStale();
}

// The caller holds m_lock and sends the returned event after letting it go. The device is listed
// as active before it is populated, because SelectionTestHolds counts it. After a failed Populate
// it is therefore both active and pending, and the next attempt passes the listing step with S_OK.
int CMBNDeviceManager::DescribePendingDevice(const std::u16string& interfaceId,
                                             const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  if (mbnInterface == nullptr) return kNoEvent;
  if (FAILED(StoreInterfaceInActiveDevicesList(mbnInterface, interfaceId))) return kNoEvent;
  CMBNDevice*& pending = m_pendingDevices[interfaceId];
  delete pending;
  pending = new CMBNDevice(interfaceId);
  // A failed description keeps the pending entry, so the platform's next news tries again.
  if (FAILED(pending->Populate(mbnInterface))) return kNoEvent;

  // Erasing the entry ends the life of the reference, so the pointer is copied out first. From
  // here this method owns the device and must delete it or make it current.
  CMBNDevice* described = pending;
  m_pendingDevices.erase(interfaceId);
  if (!SelectionTestHolds(interfaceId)) {
    delete described;
    return kDeviceEventNotTaken;
  }
  if (m_currentDevice == nullptr) {
    m_currentDevice = described;
    return kDeviceEventCurrent;
  }
  // Observers keep their pointer to the current device: it is refreshed in place.
  if (m_currentDevice->IsStale() && m_currentDevice->m_useCount == 0) m_currentDevice->TakeOver(*described);
  // The current object stays in use and has at most copied the data, so the new one is no longer
  // needed.
  delete described;
  return kDeviceEventCurrent;
}

void CMBNDeviceManager::OnDeviceRemoved(const std::u16string& interfaceId) {
  bool wasCurrent = false;
  {
    std::lock_guard lock(m_lock);
    if (m_currentDevice != nullptr && m_currentDevice->CurrentInterfaceId() == interfaceId) {
      // Marked and not deleted, because callers of GetDevice may still hold the pointer; its texts
      // read as empty from now on. A second removal message for the same interface no longer
      // matches and sends no second event.
      m_currentDevice->MarkStale();
      wasCurrent = true;
    }
    for (auto it = m_activeDevices.begin(); it != m_activeDevices.end(); ++it) {
      if (it->second == interfaceId) {
        // The entry has to go so that SelectionTestHolds counts only devices still present when
        // the next one is described.
        m_activeDevices.erase(it);
        break;
      }
    }
    if (auto pending = m_pendingDevices.find(interfaceId); pending != m_pendingDevices.end()) {
      delete pending->second;
      m_pendingDevices.erase(pending);
    }
  }
  if (wasCurrent) Notify(kDeviceEventRemoved);
}

// Needs m_lock held and a current device that is not null. Populates that device in place and
// returns the event for the caller to send.
int CMBNDeviceManager::OnSIMChanged(const std::u16string& interfaceId,
                                    const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  // Copied into strings before Populate, which overwrites the buffers these pointers lead to.
  const std::u16string imsi = m_currentDevice->GetIMSI();
  const std::u16string providerId = m_currentDevice->GetProviderID();
  // The name as read is compared, since GetProviderName may stand in a resource text and an absent
  // name would then look like a set one.
  const std::u16string providerName = m_currentDevice->IsStale() ? u"" : m_currentDevice->ProviderNameAsRead();
  if (interfaceId != m_currentDevice->InterfaceId()) {
    MBN_LOG_ERROR("SIM changed for a different device!");
    return kNoEvent;
  }
  if (m_currentDevice->IsStale()) {
    MBN_LOG_ERROR("Device data is stale!");
    return kNoEvent;
  }
  if (mbnInterface == nullptr || FAILED(m_currentDevice->Populate(mbnInterface))) return kNoEvent;
  const std::u16string newImsi = m_currentDevice->GetIMSI();
  const std::u16string newProviderId = m_currentDevice->GetProviderID();
  const std::u16string newProviderName = m_currentDevice->ProviderNameAsRead();
  // A locked SIM goes on to the next test even when nothing changed, so a repeated message about
  // it can raise the event again.
  if (newImsi == imsi && newProviderId == providerId && newProviderName == providerName &&
      !m_currentDevice->IsSIMLocked()) {
    return kNoEvent;
  }
  const bool allSet = !newImsi.empty() && !newProviderId.empty() && !newProviderName.empty();
  const bool allEmpty = newImsi.empty() && newProviderId.empty() && newProviderName.empty();
  // A mix of set and empty values counts as a change still under way. If the provider is pending,
  // GetIMSI gives an empty text while the earlier provider id and name are still there: neither
  // test holds and observers are not told.
  return allSet || allEmpty ? kDeviceEventSimChanged : kNoEvent;
}

}  // namespace Korvo::Ostrand
