// What the firmware engine and the trace library hold of the device library: the device
// manager, the current device and the observer interface through which they hear of it.
#pragma once

#include <string>
#include <vector>

#include "Mendrake/Interfaces.h"

class CTraceWriter;

namespace Korvo::Ostrand {

// Events given to OnDeviceEvent.
enum DeviceEvent : int {
  kDeviceEventCurrent = 0,        // a device was taken as current, or its data refreshed
  kDeviceEventNotTaken = 1,       // a maker's device is known and described but not current
  kDeviceEventRemoved = 2,        // the current device went away; its data is stale
  kDeviceEventSimChanged = 3,     // the SIM or provider data of the current device changed
  kDeviceEventRelayed = 20,       // relayed for mediator message 19
};

class IMBNDeviceObserver : public Interfaces::Mendrake::IObserver {
 public:
  void Update() override = 0;
  virtual void OnDeviceEvent(int event) = 0;

 protected:
  ~IMBNDeviceObserver() = default;
};

class IMBNDevice {
 public:
  // Texts are owned by the device; all are empty while the device's data is stale.
  virtual const char16_t* GetFirmwareInfo() = 0;
  virtual const char16_t* GetProviderID() = 0;
  virtual const char16_t* GetProviderName() = 0;
  virtual const char16_t* GetDeviceID() = 0;
  virtual const char16_t* GetIMSI() = 0;
  virtual const char16_t* GetManufacturer() = 0;
  virtual const char16_t* GetModel() = 0;
  virtual bool IsConnected() = 0;
  virtual bool IsSIMLocked() = 0;
  virtual bool Reboot() = 0;
  virtual bool StartTrace(CTraceWriter* writer) = 0;
  virtual bool StopTrace() = 0;
  virtual ~IMBNDevice() = default;
};

class IMBNDeviceManager : public Interfaces::Mendrake::ISubject {
 public:
  ~IMBNDeviceManager() override = default;
  // Keeps only IMBNDeviceObserver objects, in registration order; not owned.
  void RegisterObserver(Interfaces::Mendrake::IObserver* observer) override = 0;
  void UnRegisterObserver(Interfaces::Mendrake::IObserver* observer) override = 0;
  // Empty: observers are told through the manager's own loop.
  void NotifyObservers() override = 0;
  virtual void ReleaseInstance() = 0;
  // The current device with its use count raised, or null (none, or its data is stale).
  // Balance every device handed out with ReleaseDevice.
  virtual IMBNDevice* GetDevice() = 0;
  virtual void ReleaseDevice() = 0;
  // Appends every active device id, in order; the texts stay owned by the manager.
  virtual void GetActiveDevices(std::vector<const char16_t*>& deviceIds) = 0;
  virtual IMBNDevice* RefreshDevice(const std::u16string& deviceId) = 0;
};

}  // namespace Korvo::Ostrand
