// The device manager: finds the maker's modem among the platform's interfaces, keeps one current
// device and tells observers when it arrives, goes away or changes. One per process.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MbnDevice/CMBNDeviceMediator.h"
#include "MbnDevice/IMBNDevice.h"
#include "platform/mbn/api/managers.h"

namespace Korvo::Ostrand {

class CMBNDevice;

class CMBNDeviceManager : public IMBNDeviceManager {
 public:
  // Types 1 (firmware engine) and 2 (trace library) create the manager once per process and
  // return it afterwards; type 100 only returns the existing one (null when there is none).
  static IMBNDeviceManager* CreateInstance(int type);
  // The process's manager, or null; for the mediator.
  static CMBNDeviceManager* Existing();

  void RegisterObserver(Interfaces::Mendrake::IObserver* observer) override;
  void UnRegisterObserver(Interfaces::Mendrake::IObserver* observer) override;
  void NotifyObservers() override {}
  void ReleaseInstance() override;
  IMBNDevice* GetDevice() override;
  void ReleaseDevice() override;
  void GetActiveDevices(std::vector<const char16_t*>& deviceIds) override;
  IMBNDevice* RefreshDevice(const std::u16string& deviceId) override;

  // Mediator messages handled here.
  void OnDeviceAdded(const std::u16string& interfaceId);                             // 0
  void OnDeviceRemoved(const std::u16string& interfaceId);                           // 1
  void OnDeviceInformationAvailable(const PAYLOAD_INTERFACEINFOAVAILABLE& info);      // 2
  void OnSubscriberInformationChanged(const PAYLOAD_INTERFACEINFOAVAILABLE& info);    // 3
  void OnDeviceIdentified(const std::u16string& interfaceId);                        // 15
  void OnGetConnectionPoint(PAYLOAD_GETCONNECTIONPOINT& payload);                     // 16
  HRESULT GetMbnInterfaceForDevice(const std::u16string& interfaceId,
                                   std::shared_ptr<mbn::IMbnInterface>* mbnInterface);  // 17
  void OnQueryInterface(PAYLOAD_QUERYINTERFACE& payload);                             // 18
  void OnRelayFlag(int flag);                                                         // 19

 private:
  CMBNDeviceManager() = default;
  ~CMBNDeviceManager() override;

  HRESULT Initialize();
  HRESULT InitializeDevice();
  HRESULT FindAllActiveDevices();
  HRESULT StoreInterfaceInActiveDevicesList(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface,
                                            const std::u16string& interfaceId);
  // Describes a pending interface and chooses the current device; the event to send, or -1.
  int DescribePendingDevice(const std::u16string& interfaceId, const std::shared_ptr<mbn::IMbnInterface>& mbnInterface);
  // The event to send for a SIM change of the current device, or -1.
  int OnSIMChanged(const std::u16string& interfaceId, const std::shared_ptr<mbn::IMbnInterface>& mbnInterface);
  bool SelectionTestHolds(const std::u16string& interfaceId) const;
  // Tells every observer, in registration order, outside the manager's lock.
  void Notify(int event);

  std::vector<IMBNDeviceObserver*> m_observers;
  std::shared_ptr<IConnectionPointContainer> m_connectionPointContainer;
  std::map<std::u16string, std::u16string> m_activeDevices;   // device id (IMEI) -> interface id
  std::map<std::u16string, CMBNDevice*> m_pendingDevices;     // interface id -> device (null until described)
  CMBNDevice* m_currentDevice = nullptr;
  std::shared_ptr<mbn::IMbnInterfaceManager> m_interfaceManager;
  CMBNDeviceMediator* m_mediator = nullptr;
  // Platform event threads and callers' threads meet on the maps, the current device and its
  // use count; the observers list is copied out before they are told.
  mutable std::recursive_mutex m_lock;
};

}  // namespace Korvo::Ostrand
