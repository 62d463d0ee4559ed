// The managers of the Mobile Broadband API and how a program gets them. Each manager offers
// the events of its connection points through Advise (the sink is not owned and must stay
// alive until Unadvise returns; Unadvise waits for callbacks to that sink in progress on other
// threads, so the sink may be deleted right after it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mbn/api/events.h"

namespace mbn {

class SimulatedModem;

class IMbnInterfaceManager {
 public:
  virtual ~IMbnInterfaceManager() = default;
  virtual HRESULT GetInterface(const std::u16string& interfaceID, std::shared_ptr<IMbnInterface>* mbnInterface) = 0;
  virtual HRESULT GetInterfaces(std::vector<std::shared_ptr<IMbnInterface>>* mbnInterfaces) = 0;

  virtual HRESULT Advise(IMbnInterfaceManagerEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Advise(IMbnInterfaceEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Advise(IMbnRegistrationEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Advise(IMbnRadioEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Advise(IMbnSignalEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Advise(IMbnSmsEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Advise(IMbnVendorSpecificEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};

class IMbnConnectionManager {
 public:
  virtual ~IMbnConnectionManager() = default;
  virtual HRESULT GetConnection(const std::u16string& connectionID, std::shared_ptr<IMbnConnection>* connection) = 0;
  virtual HRESULT GetConnections(std::vector<std::shared_ptr<IMbnConnection>>* connections) = 0;

  virtual HRESULT Advise(IMbnConnectionManagerEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Advise(IMbnConnectionEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};

class IMbnConnectionProfileManager {
 public:
  virtual ~IMbnConnectionProfileManager() = default;
  virtual HRESULT GetConnectionProfiles(const std::shared_ptr<IMbnInterface>& mbnInterface,
                                        std::vector<std::shared_ptr<IMbnConnectionProfile>>* profiles) = 0;
};

class IMbnDeviceServicesManager {
 public:
  virtual ~IMbnDeviceServicesManager() = default;
  virtual HRESULT GetDeviceServicesContext(const std::u16string& interfaceID,
                                           std::shared_ptr<IMbnDeviceServicesContext>* context) = 0;

  virtual HRESULT Advise(IMbnDeviceServicesEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};

// In place of creating the COM classes. Without a modem argument the process's modem is used:
// the one installed with InstallModem, else one made from $KORVO_ROOT/dev/mbn/scenario.json
// (no interfaces when the file does not exist). The device-services manager exists only on
// Windows versions above 6.1: on 6.1 and below its creation fails with REGDB_E_CLASSNOTREG.
HRESULT CreateInterfaceManager(std::shared_ptr<IMbnInterfaceManager>* manager);
HRESULT CreateConnectionManager(std::shared_ptr<IMbnConnectionManager>* manager);
HRESULT CreateConnectionProfileManager(std::shared_ptr<IMbnConnectionProfileManager>* manager);
HRESULT CreateDeviceServicesManager(std::shared_ptr<IMbnDeviceServicesManager>* manager);

HRESULT CreateInterfaceManager(const std::shared_ptr<SimulatedModem>& modem,
                               std::shared_ptr<IMbnInterfaceManager>* manager);
HRESULT CreateConnectionManager(const std::shared_ptr<SimulatedModem>& modem,
                                std::shared_ptr<IMbnConnectionManager>* manager);
HRESULT CreateConnectionProfileManager(const std::shared_ptr<SimulatedModem>& modem,
                                       std::shared_ptr<IMbnConnectionProfileManager>* manager);
HRESULT CreateDeviceServicesManager(const std::shared_ptr<SimulatedModem>& modem,
                                    std::shared_ptr<IMbnDeviceServicesManager>* manager);

}  // namespace mbn
