// The four managers: the entry points of the API over one simulated modem.
#include "platform/mbn/api/managers.h"

#include <stdexcept>

#include "platform/mbn/backend/modem_core.h"
#include "platform/mbn/backend/objects.h"
#include "platform/mbn/backend/simulated_modem.h"

namespace mbn {
namespace {

using backend::ModemCore;

// Looks up the interfaces present on one modem and registers sinks for their events. The hub
// belongs to the core, not to this manager, so sinks stay advised when the manager goes away and
// must be removed with Unadvise.
class InterfaceManager final : public IMbnInterfaceManager {
 public:
  explicit InterfaceManager(std::shared_ptr<ModemCore> core) : core_(std::move(core)) {}

  HRESULT GetInterface(const std::u16string& interfaceID, std::shared_ptr<IMbnInterface>* mbnInterface) override {
    if (mbnInterface == nullptr) return E_POINTER;
    *mbnInterface = core_->PresentInterface(interfaceID);
    // When nothing matches, the caller's pointer has already been set to null, so an earlier
    // interface in it is released.
    return *mbnInterface != nullptr ? S_OK : E_MBN_NOT_FOUND;
  }
  HRESULT GetInterfaces(std::vector<std::shared_ptr<IMbnInterface>>* mbnInterfaces) override {
    if (mbnInterfaces == nullptr) return E_POINTER;
    *mbnInterfaces = core_->PresentInterfaces();
    return S_OK;
  }
  // The overload fixes the event type under which the hub files the sink. An object that
  // implements several event interfaces receives only those it was advised for, and needs one call
  // and one cookie for each.
  HRESULT Advise(IMbnInterfaceManagerEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  HRESULT Advise(IMbnInterfaceEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  HRESULT Advise(IMbnRegistrationEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  HRESULT Advise(IMbnRadioEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  HRESULT Advise(IMbnSignalEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  HRESULT Advise(IMbnSmsEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  HRESULT Advise(IMbnVendorSpecificEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  // Cookies come from one counter for all event types, so the number alone identifies the sink.
  // The call waits for callbacks running on other threads, so the caller must not hold a lock that
  // such a callback needs.
  HRESULT Unadvise(DWORD cookie) override { return core_->hub().Unadvise(cookie); }

 private:
  std::shared_ptr<ModemCore> core_;
};

class ConnectionManager final : public IMbnConnectionManager {
 public:
  explicit ConnectionManager(std::shared_ptr<ModemCore> core) : core_(std::move(core)) {}

  HRESULT GetConnection(const std::u16string& connectionID, std::shared_ptr<IMbnConnection>* connection) override {
    if (connection == nullptr) return E_POINTER;
    // Searches the connections present at this moment. If none matches, the caller's pointer is
    // left untouched, unlike in GetInterface, which sets it to null.
    for (auto& candidate : core_->PresentConnections()) {
      std::u16string id;
      candidate->get_ConnectionID(&id);
      if (id == connectionID) {
        *connection = candidate;
        return S_OK;
      }
    }
    return E_MBN_NOT_FOUND;
  }
  HRESULT GetConnections(std::vector<std::shared_ptr<IMbnConnection>>* connections) override {
    // Having no connection is not an error: the caller gets an empty list and S_OK.
    if (connections == nullptr) return E_POINTER;
    *connections = core_->PresentConnections();
    return S_OK;
  }
  HRESULT Advise(IMbnConnectionManagerEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  HRESULT Advise(IMbnConnectionEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return core_->hub().Unadvise(cookie); }

 private:
  std::shared_ptr<ModemCore> core_;
};

// Holds the XML of one profile as it was when listed; it has no link back to the core.
class ConnectionProfile final : public IMbnConnectionProfile {
 public:
  explicit ConnectionProfile(std::u16string xml) : xml_(std::move(xml)) {}
  HRESULT GetProfileXmlData(std::u16string* profileData) override {
    if (profileData == nullptr) return E_POINTER;
    *profileData = xml_;
    return S_OK;
  }

 private:
  std::u16string xml_;
};

class ConnectionProfileManager final : public IMbnConnectionProfileManager {
 public:
  explicit ConnectionProfileManager(std::shared_ptr<ModemCore> core) : core_(std::move(core)) {}

  HRESULT GetConnectionProfiles(const std::shared_ptr<IMbnInterface>& mbnInterface,
                                std::vector<std::shared_ptr<IMbnConnectionProfile>>* profiles) override {
    if (profiles == nullptr) return E_POINTER;
    // A missing interface is a bad argument, while a missing place for the result is a bad
    // pointer, so the two get different codes.
    if (mbnInterface == nullptr) return E_INVALIDARG;
    std::u16string id;
    // Only the ID is taken from the interface object. The profiles are then looked up in this
    // manager's own core, whichever modem the object came from.
    mbnInterface->get_InterfaceID(&id);
    // The loop appends, so without this the caller's earlier entries would stay in front of the
    // new ones.
    profiles->clear();
    for (auto& xml : core_->Profiles(id)) profiles->push_back(std::make_shared<ConnectionProfile>(std::move(xml)));
    return S_OK;
  }

 private:
  std::shared_ptr<ModemCore> core_;
};

class DeviceServicesManager final : public IMbnDeviceServicesManager {
 public:
  explicit DeviceServicesManager(std::shared_ptr<ModemCore> core) : core_(std::move(core)) {}

  HRESULT GetDeviceServicesContext(const std::u16string& interfaceID,
                                   std::shared_ptr<IMbnDeviceServicesContext>* context) override {
    if (context == nullptr) return E_POINTER;
    *context = core_->ServicesContext(interfaceID);
    // As with GetInterface, an unknown interface leaves the caller with a null context and
    // E_MBN_NOT_FOUND.
    return *context != nullptr ? S_OK : E_MBN_NOT_FOUND;
  }
  HRESULT Advise(IMbnDeviceServicesEvents* sink, DWORD* cookie) override { return core_->hub().Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return core_->hub().Unadvise(cookie); }

 private:
  std::shared_ptr<ModemCore> core_;
};

// A scenario file that cannot be read fails the creation, as a broken driver would.
template <class Manager, class Api>
HRESULT Make(const std::shared_ptr<SimulatedModem>& modem, std::shared_ptr<Api>* manager) {
  if (manager == nullptr) return E_POINTER;
  // Checked before the modem is used. The new manager shares ownership of the core rather than of
  // the modem object, so managers made from one modem work on the same state and hub.
  if (modem == nullptr) return E_FAIL;
  *manager = std::make_shared<Manager>(modem->core());
  return S_OK;
}

template <class Manager, class Api>
HRESULT MakeFromProcess(std::shared_ptr<Api>* manager) {
  // Comes before InstalledModem so that a call with a null pointer does not touch the process-wide
  // modem.
  if (manager == nullptr) return E_POINTER;
  try {
    // Getting the modem may throw, and no standard exception may leave an API that reports by
    // HRESULT. The creators that take a modem have no such catch.
    return Make<Manager>(InstalledModem(), manager);
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

}  // namespace

HRESULT CreateInterfaceManager(std::shared_ptr<IMbnInterfaceManager>* manager) {
  return MakeFromProcess<InterfaceManager>(manager);
}
HRESULT CreateConnectionManager(std::shared_ptr<IMbnConnectionManager>* manager) {
  return MakeFromProcess<ConnectionManager>(manager);
}
HRESULT CreateConnectionProfileManager(std::shared_ptr<IMbnConnectionProfileManager>* manager) {
  return MakeFromProcess<ConnectionProfileManager>(manager);
}
HRESULT CreateDeviceServicesManager(std::shared_ptr<IMbnDeviceServicesManager>* manager) {
  if (manager == nullptr) return E_POINTER;
  try {
    // Goes through the overload that takes a modem rather than through MakeFromProcess, so that
    // the check for device service support applies here too.
    return CreateDeviceServicesManager(InstalledModem(), manager);
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

HRESULT CreateInterfaceManager(const std::shared_ptr<SimulatedModem>& modem,
                               std::shared_ptr<IMbnInterfaceManager>* manager) {
  return Make<InterfaceManager>(modem, manager);
}
HRESULT CreateConnectionManager(const std::shared_ptr<SimulatedModem>& modem,
                                std::shared_ptr<IMbnConnectionManager>* manager) {
  return Make<ConnectionManager>(modem, manager);
}
HRESULT CreateConnectionProfileManager(const std::shared_ptr<SimulatedModem>& modem,
                                       std::shared_ptr<IMbnConnectionProfileManager>* manager) {
  return Make<ConnectionProfileManager>(modem, manager);
}
HRESULT CreateDeviceServicesManager(const std::shared_ptr<SimulatedModem>& modem,
                                    std::shared_ptr<IMbnDeviceServicesManager>* manager) {
  if (manager == nullptr) return E_POINTER;
  // Must come before the support check, which dereferences the modem.
  if (modem == nullptr) return E_FAIL;
  // This is COM's code for a class that is not registered, so a client sees the same failure as on
  // a system without this manager. The other three managers can still be created.
  if (!modem->deviceServicesSupported()) return REGDB_E_CLASSNOTREG;
  return Make<DeviceServicesManager>(modem, manager);
}

}  // namespace mbn
