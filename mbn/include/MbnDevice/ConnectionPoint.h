// Connection points over the platform's managers: the event interfaces are named by an IID, a
// sink hands over the pointer its QueryInterface gave for that IID, and the point advises it on
// the manager that offers the interface.
#pragma once

#include <memory>

#include "platform/mbn/api/managers.h"

namespace Korvo::Ostrand {

enum class MbnIid : int {
  IUnknown,
  IMbnInterfaceManagerEvents,
  IMbnInterfaceEvents,
  IMbnDeviceServicesEvents,
  IMbnVendorSpecificEvents,
  IMbnVendorSpecificOperation,
  IConnectionPointContainer,
};

// "IID_IMbnInterfaceEvents", ... for the log.
const char* IidName(MbnIid iid);


class IConnectionPoint {
 public:
  virtual ~IConnectionPoint() = default;
  // `sink` is what the sink's QueryInterface answered for this point's IID.
  virtual HRESULT Advise(void* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};

class IConnectionPointContainer {
 public:
  virtual ~IConnectionPointContainer() = default;
  // CONNECT_E_NOCONNECTION for an interface the manager does not offer.
  virtual HRESULT FindConnectionPoint(MbnIid iid, std::shared_ptr<IConnectionPoint>* point) = 0;
};

// The container of a manager: interface-manager, interface and vendor-specific events for the
// interface manager; device-services events for the device-services manager.
std::shared_ptr<IConnectionPointContainer> ConnectionPointsOf(std::shared_ptr<mbn::IMbnInterfaceManager> manager);
std::shared_ptr<IConnectionPointContainer> ConnectionPointsOf(std::shared_ptr<mbn::IMbnDeviceServicesManager> manager);

}  // namespace Korvo::Ostrand
