// The simulated modem's state and behaviour, shared by every API object it hands out. All
// state is guarded by one mutex; events are delivered by the scheduler's threads after that
// mutex is released.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mbn/api/managers.h"
#include "platform/mbn/backend/event_hub.h"
#include "platform/mbn/backend/event_scheduler.h"
#include "platform/mbn/backend/journal.h"
#include "platform/mbn/scenario/scenario.h"

namespace mbn::backend {

class InterfaceObject;
class RegistrationObject;
class RadioObject;
class SignalObject;
class SmsObject;
class VendorSpecificObject;
class ConnectionObject;
class DeviceServiceObject;

struct ServiceState {
  scenario::ServiceScript script;
  bool commandOpen = false;
  bool dataOpen = false;
  std::weak_ptr<DeviceServiceObject> object;
};

struct InterfaceState {
  scenario::InterfaceScript script;  // live values change in place
  bool present = false;
  std::uint64_t generation = 0;      // raised at every arrival: objects of an earlier one are gone
  std::map<std::string, int> calls;  // per operation: calls answered so far
  std::vector<ServiceState> services;
  std::uint64_t traceRun = 0;        // raised at every start and stop of the trace stream
  bool traceRunning = false;
  bool downloadMode = false;         // rebooted into the boot loader, until the download library resets it
  std::weak_ptr<InterfaceObject> interfaceObject;
  std::weak_ptr<RegistrationObject> registration;
  std::weak_ptr<RadioObject> radio;
  std::weak_ptr<SignalObject> signal;
  std::weak_ptr<SmsObject> sms;
  std::weak_ptr<VendorSpecificObject> vendor;
  std::weak_ptr<ConnectionObject> connection;

  const std::u16string& ConnectionId() const {
    return script.connection.id.empty() ? script.id : script.connection.id;
  }
  ServiceState* FindService(const std::u16string& serviceId);
};

// What an asynchronous call does: its immediate result and, when it completes, the job that
// delivers the completion (given the request id).
struct Plan {
  HRESULT result = S_OK;
  scenario::OpScript script;
  std::function<void(ULONG requestID)> complete;  // null: no completion
};

// Where a call comes from: the interface it was made on and the arrival it belongs to.
struct Origin {
  std::u16string interfaceId;
  std::uint64_t generation = 0;
};

class ModemCore : public std::enable_shared_from_this<ModemCore> {
 public:
  ModemCore(scenario::Scenario scenario, std::filesystem::path journalFile, bool deviceServicesSupported);
  ~ModemCore();

  // Schedules the scripted arrivals and removals; times count from here.
  void Start();
  void Shutdown();

  EventHub& hub() { return hub_; }
  bool deviceServicesSupported() const { return deviceServicesSupported_; }
  const std::filesystem::path& journalFile() const { return journal_.file(); }

  std::vector<std::shared_ptr<IMbnInterface>> PresentInterfaces();
  std::shared_ptr<IMbnInterface> PresentInterface(const std::u16string& interfaceId);
  std::vector<std::shared_ptr<IMbnConnection>> PresentConnections();
  std::vector<std::u16string> Profiles(const std::u16string& interfaceId);
  std::shared_ptr<IMbnDeviceServicesContext> ServicesContext(const std::u16string& interfaceId);

  // Runs read(state) under the lock when the origin's interface is still present.
  HRESULT Read(const Origin& origin, const std::function<HRESULT(InterfaceState&)>& read);

  // A query that may answer E_PENDING: the immediate result of the operation's script; on
  // E_PENDING the notification is posted after the scripted delay (unless it never comes);
  // on success fill(state) gives the values.
  HRESULT Query(const Origin& origin, const std::string& operation,
                const std::function<void(std::uint64_t generation)>& notifyLater,
                const std::function<void(InterfaceState&)>& fill);

  // An asynchronous request: journalled, answered with plan(state)'s result and a new request
  // id, its completion posted after the scripted delay.
  HRESULT Request(const Origin& origin, JournalEntry entry, const std::function<Plan(InterfaceState&)>& plan,
                  ULONG* requestID);

  // The script of an operation and this call's immediate result, counting the call.
  HRESULT Answer(InterfaceState& state, const std::string& operation, scenario::OpScript* script);
  static HRESULT Answer(InterfaceState& state, const std::string& key, const scenario::OpScript& script);

  // Posts job after delayMs; it runs on a platform thread without the modem's lock.
  void Post(int delayMs, std::function<void()> job);

  // Runs under the lock on an event thread: the state of the origin's interface when it is
  // still present, and the objects that the event reports, then delivers outside the lock.
  template <class Sink, class Object>
  void DeliverObjectEvent(const Origin& origin, std::shared_ptr<Object> (ModemCore::*objectOf)(InterfaceState&),
                          const std::function<void(Sink*, const std::shared_ptr<Object>&)>& call);

  std::shared_ptr<InterfaceObject> InterfaceObjectOf(InterfaceState& state);
  std::shared_ptr<RegistrationObject> RegistrationOf(InterfaceState& state);
  std::shared_ptr<RadioObject> RadioOf(InterfaceState& state);
  std::shared_ptr<SignalObject> SignalOf(InterfaceState& state);
  std::shared_ptr<SmsObject> SmsOf(InterfaceState& state);
  std::shared_ptr<VendorSpecificObject> VendorOf(InterfaceState& state);
  std::shared_ptr<ConnectionObject> ConnectionOf(InterfaceState& state);
  std::shared_ptr<DeviceServiceObject> DeviceServiceOf(InterfaceState& state, ServiceState& service);

  // State changes that a completion causes. An arrival is followed by the interface's
  // ready-state change, as the platform reports it after reading the new device.
  void Arrive(const std::u16string& interfaceId);
  void Remove(const std::u16string& interfaceId);
  void AfterSetCommand(const Origin& origin, const std::u16string& serviceId, ULONG cid, const Bytes& payload,
                       HRESULT status);
  void DeliverTraceBlock(const Origin& origin, std::uint64_t run, int sequence);
  // The download library's reset: every interface in download mode takes the flashed firmware
  // text (keeps its own for an empty one), the download port goes, and each goes away and comes back as after a reboot. The ids
  // of the interfaces reset (none when no interface was in download mode).
  std::vector<std::u16string> ResetFromDownloadMode(const std::u16string& firmwareInfo);

  void Journalize(const Origin& origin, const std::string& operation, const std::u16string& service,
                  std::optional<ULONG> cid, const Bytes* payload);

 private:
  InterfaceState* FindLocked(const Origin& origin);
  InterfaceState* FindLocked(const std::u16string& interfaceId);

  std::mutex mutex_;
  std::map<std::u16string, InterfaceState> interfaces_;
  ULONG nextRequestId_ = 1;
  EventHub hub_;
  EventScheduler scheduler_;
  Journal journal_;
  bool deviceServicesSupported_;
  std::vector<scenario::InterfaceScript> pendingStart_;
};

template <class Sink, class Object>
void ModemCore::DeliverObjectEvent(const Origin& origin,
                                   std::shared_ptr<Object> (ModemCore::*objectOf)(InterfaceState&),
                                   const std::function<void(Sink*, const std::shared_ptr<Object>&)>& call) {
  std::shared_ptr<Object> object;
  {
    std::lock_guard lock(mutex_);
    InterfaceState* state = FindLocked(origin);
    if (state == nullptr) return;  // the interface went away: so did its pending events
    object = (this->*objectOf)(*state);
  }
  hub_.Deliver<Sink>([&](Sink* sink) { call(sink, object); });
}

}  // namespace mbn::backend
