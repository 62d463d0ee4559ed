// A sink of all ten event interfaces that records what arrives, for tests to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mbn/api/managers.h"

namespace mbn::testing {

// Collects modem callbacks as a list of entries that a test can copy, count or wait for by name. A
// callback packs its arguments into an entry and hands it to Record, some by way of Interface,
// which adds the interface id. Record notes the thread, runs the test's onEvent hook, appends the
// entry and wakes the waiting threads. Callbacks and test run on different threads and share the
// list under one mutex. The sink has to be unadvised before it is destroyed.
struct Recorded {
  // Not explicit, so that a braced list such as {"OnScanNetworkComplete", id, s} turns into an
  // entry when passed to Record. The interface id and the thread are not arguments; they are
  // filled in later.
  Recorded(std::string n = {}, ULONG id = 0, HRESULT s = S_OK, Bytes d = {})
      : name(std::move(n)), requestID(id), status(s), data(std::move(d)) {}
  std::string name;
  ULONG requestID = 0;
  HRESULT status = S_OK;
  Bytes data;
  std::u16string interfaceId;
  std::thread::id thread;
};

// One object serves all the subscriptions of a test, so its list shows events of different kinds
// in one common order. Whoever advises it casts it to the wanted base, once for each interface.
class RecordingSink : public IMbnInterfaceManagerEvents,
                      public IMbnInterfaceEvents,
                      public IMbnRegistrationEvents,
                      public IMbnRadioEvents,
                      public IMbnSignalEvents,
                      public IMbnConnectionManagerEvents,
                      public IMbnConnectionEvents,
                      public IMbnSmsEvents,
                      public IMbnDeviceServicesEvents,
                      public IMbnVendorSpecificEvents {
 public:
  // Runs inside the callback, before the event is recorded.
  std::function<void(const Recorded&)> onEvent;

  // Returns a copy, so a test can walk through it while new events are being appended. Two calls
  // give two separate lists, and their iterators must not be mixed.
  std::vector<Recorded> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits (generously, for loaded machines) until an event of the name has arrived `count` times.
  bool WaitFor(const std::string& name, std::size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // The count covers everything since the sink was made, not since this call, so an event that
    // is already there satisfies the wait at once. To wait for a new one, take Count first and ask
    // for one more. The result is false when the limit passes.
    return changed_.wait_for(lock, limit, [&] { return CountLocked(name) >= count; });
  }
  std::size_t Count(const std::string& name) {
    std::lock_guard lock(mutex_);
    return CountLocked(name);
  }
  // The order is that of recording. An event whose onEvent blocks is listed after those that were
  // recorded meanwhile, even if it was delivered before them.
  std::vector<std::string> Names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& e : events_) names.push_back(e.name);
    return names;
  }

  HRESULT OnInterfaceArrival(const std::shared_ptr<IMbnInterface>& i) override { return Interface("OnInterfaceArrival", i); }
  HRESULT OnInterfaceRemoval(const std::shared_ptr<IMbnInterface>& i) override { return Interface("OnInterfaceRemoval", i); }
  HRESULT OnInterfaceCapabilityAvailable(const std::shared_ptr<IMbnInterface>& i) override {
    return Interface("OnInterfaceCapabilityAvailable", i);
  }
  HRESULT OnSubscriberInformationChange(const std::shared_ptr<IMbnInterface>& i) override {
    return Interface("OnSubscriberInformationChange", i);
  }
  HRESULT OnReadyStateChange(const std::shared_ptr<IMbnInterface>& i) override { return Interface("OnReadyStateChange", i); }
  HRESULT OnEmergencyModeChange(const std::shared_ptr<IMbnInterface>& i) override {
    return Interface("OnEmergencyModeChange", i);
  }
  HRESULT OnHomeProviderAvailable(const std::shared_ptr<IMbnInterface>& i) override {
    return Interface("OnHomeProviderAvailable", i);
  }
  HRESULT OnPreferredProvidersChange(const std::shared_ptr<IMbnInterface>& i) override {
    return Interface("OnPreferredProvidersChange", i);
  }
  // Goes straight to Record, so interfaceId stays empty here although the callback is given the
  // interface. A test can tell such entries apart by request id.
  HRESULT OnSetPreferredProvidersComplete(const std::shared_ptr<IMbnInterface>&, ULONG id, HRESULT s) override {
    return Record({"OnSetPreferredProvidersComplete", id, s});
  }
  HRESULT OnScanNetworkComplete(const std::shared_ptr<IMbnInterface>&, ULONG id, HRESULT s) override {
    return Record({"OnScanNetworkComplete", id, s});
  }
  // Where a callback brings neither id nor status, the entry keeps 0 and S_OK. These are defaults
  // and not something the modem reported.
  HRESULT OnRegisterModeAvailable(const std::shared_ptr<IMbnRegistration>&) override { return Record({"OnRegisterModeAvailable"}); }
  HRESULT OnRegisterStateChange(const std::shared_ptr<IMbnRegistration>&) override { return Record({"OnRegisterStateChange"}); }
  HRESULT OnPacketServiceStateChange(const std::shared_ptr<IMbnRegistration>&) override {
    return Record({"OnPacketServiceStateChange"});
  }
  HRESULT OnSetRegisterModeComplete(const std::shared_ptr<IMbnRegistration>&, ULONG id, HRESULT s) override {
    return Record({"OnSetRegisterModeComplete", id, s});
  }
  HRESULT OnRadioStateChange(const std::shared_ptr<IMbnRadio>&) override { return Record({"OnRadioStateChange"}); }
  HRESULT OnSetSoftwareRadioStateComplete(const std::shared_ptr<IMbnRadio>&, ULONG id, HRESULT s) override {
    return Record({"OnSetSoftwareRadioStateComplete", id, s});
  }
  HRESULT OnSignalStateChange(const std::shared_ptr<IMbnSignal>&) override { return Record({"OnSignalStateChange"}); }
  HRESULT OnConnectionArrival(const std::shared_ptr<IMbnConnection>&) override { return Record({"OnConnectionArrival"}); }
  HRESULT OnConnectionRemoval(const std::shared_ptr<IMbnConnection>&) override { return Record({"OnConnectionRemoval"}); }
  HRESULT OnConnectComplete(const std::shared_ptr<IMbnConnection>&, ULONG id, HRESULT s) override {
    return Record({"OnConnectComplete", id, s});
  }
  HRESULT OnDisconnectComplete(const std::shared_ptr<IMbnConnection>&, ULONG id, HRESULT s) override {
    return Record({"OnDisconnectComplete", id, s});
  }
  HRESULT OnConnectStateChange(const std::shared_ptr<IMbnConnection>&) override { return Record({"OnConnectStateChange"}); }
  HRESULT OnVoiceCallStateChange(const std::shared_ptr<IMbnConnection>&) override {
    return Record({"OnVoiceCallStateChange"});
  }
  HRESULT OnSmsConfigurationChange(const std::shared_ptr<IMbnSms>&) override { return Record({"OnSmsConfigurationChange"}); }
  HRESULT OnSetSmsConfigurationComplete(const std::shared_ptr<IMbnSms>&, ULONG id, HRESULT s) override {
    return Record({"OnSetSmsConfigurationComplete", id, s});
  }
  HRESULT OnSmsSendComplete(const std::shared_ptr<IMbnSms>&, ULONG id, HRESULT s) override {
    return Record({"OnSmsSendComplete", id, s});
  }
  HRESULT OnSmsReadComplete(const std::shared_ptr<IMbnSms>&, MBN_SMS_FORMAT, const std::vector<MBN_SMS_READ_MSG>* messages,
                            VARIANT_BOOL, ULONG id, HRESULT s) override {
    Recorded r{"OnSmsReadComplete", id, s};
    if (messages != nullptr) {
      // Keeps the message indexes and drops the texts. The cast keeps the low 8 bits, so index 300
      // would be stored as 44. A null list and an empty one both give empty data.
      for (const auto& m : *messages) r.data.push_back(static_cast<BYTE>(m.index));
    }
    return Record(std::move(r));
  }
  HRESULT OnSmsNewClass0Message(const std::shared_ptr<IMbnSms>&, MBN_SMS_FORMAT, const std::vector<MBN_SMS_READ_MSG>*) override {
    return Record({"OnSmsNewClass0Message"});
  }
  HRESULT OnSmsDeleteComplete(const std::shared_ptr<IMbnSms>&, ULONG id, HRESULT s) override {
    return Record({"OnSmsDeleteComplete", id, s});
  }
  HRESULT OnSmsStatusChange(const std::shared_ptr<IMbnSms>&) override { return Record({"OnSmsStatusChange"}); }
  HRESULT OnQuerySupportedCommandsComplete(const std::shared_ptr<IMbnDeviceService>&, const std::vector<ULONG>* ids,
                                           HRESULT s, ULONG id) override {
    Recorded r{"OnQuerySupportedCommandsComplete", id, s};
    if (ids != nullptr) {
      // Command ids are cut to one byte as well, so ids from 256 up cannot be told from smaller
      // ones.
      for (ULONG cid : *ids) r.data.push_back(static_cast<BYTE>(cid));
    }
    return Record(std::move(r));
  }
  // Device service callbacks pass the status before the request id, while an entry takes the id
  // first, so the two change places here and in the callbacks below.
  HRESULT OnOpenCommandSessionComplete(const std::shared_ptr<IMbnDeviceService>&, HRESULT s, ULONG id) override {
    return Record({"OnOpenCommandSessionComplete", id, s});
  }
  HRESULT OnCloseCommandSessionComplete(const std::shared_ptr<IMbnDeviceService>&, HRESULT s, ULONG id) override {
    return Record({"OnCloseCommandSessionComplete", id, s});
  }
  // The command id is not kept, so tests match a completion to its command by request id. The data
  // is copied, and a null pointer is recorded as empty data.
  HRESULT OnSetCommandComplete(const std::shared_ptr<IMbnDeviceService>&, ULONG, const Bytes* d, HRESULT s,
                               ULONG id) override {
    return Record({"OnSetCommandComplete", id, s, d != nullptr ? *d : Bytes{}});
  }
  HRESULT OnQueryCommandComplete(const std::shared_ptr<IMbnDeviceService>&, ULONG, const Bytes* d, HRESULT s,
                                 ULONG id) override {
    return Record({"OnQueryCommandComplete", id, s, d != nullptr ? *d : Bytes{}});
  }
  HRESULT OnEventNotification(const std::shared_ptr<IMbnDeviceService>&, ULONG, const Bytes* d) override {
    return Record({"OnEventNotification", 0, S_OK, d != nullptr ? *d : Bytes{}});
  }
  HRESULT OnOpenDataSessionComplete(const std::shared_ptr<IMbnDeviceService>&, HRESULT s, ULONG id) override {
    return Record({"OnOpenDataSessionComplete", id, s});
  }
  HRESULT OnCloseDataSessionComplete(const std::shared_ptr<IMbnDeviceService>&, HRESULT s, ULONG id) override {
    return Record({"OnCloseDataSessionComplete", id, s});
  }
  HRESULT OnWriteDataComplete(const std::shared_ptr<IMbnDeviceService>&, HRESULT s, ULONG id) override {
    return Record({"OnWriteDataComplete", id, s});
  }
  HRESULT OnReadData(const std::shared_ptr<IMbnDeviceService>&, const Bytes* d) override {
    return Record({"OnReadData", 0, S_OK, d != nullptr ? *d : Bytes{}});
  }
  // The callback brings the id itself and no interface object, so the entry is filled here and not
  // through Interface.
  HRESULT OnInterfaceStateChange(const std::u16string& id, MBN_DEVICE_SERVICES_INTERFACE_STATE) override {
    Recorded r{"OnInterfaceStateChange"};
    r.interfaceId = id;
    return Record(std::move(r));
  }
  // Shares its name with the device service callback above and differs by its first parameter. It
  // is recorded under a name of its own, so that the two can be counted apart.
  HRESULT OnEventNotification(const std::shared_ptr<IMbnVendorSpecificOperation>&, const Bytes* d) override {
    return Record({"OnVendorEventNotification", 0, S_OK, d != nullptr ? *d : Bytes{}});
  }
  HRESULT OnSetVendorSpecificComplete(const std::shared_ptr<IMbnVendorSpecificOperation>&, const Bytes* d,
                                      ULONG id) override {
    // The callback carries no status, so S_OK is a fixed value. Whether the command succeeded has
    // to be decoded from the data.
    return Record({"OnSetVendorSpecificComplete", id, S_OK, d != nullptr ? *d : Bytes{}});
  }

 private:
  HRESULT Interface(const char* name, const std::shared_ptr<IMbnInterface>& i) {
    Recorded r{name};
    // Asks the interface for its id from inside the callback, before the sink takes its own lock.
    // A null interface leaves the id empty, and the event is recorded all the same.
    if (i != nullptr) i->get_InterfaceID(&r.interfaceId);
    return Record(std::move(r));
  }
  HRESULT Record(Recorded r) {
    r.thread = std::this_thread::get_id();
    // Runs without the mutex, so the hook may block or use Count and Events while other threads go
    // on recording. The thread is already set, and the entry is appended afterwards, so a test
    // that sees the event knows that the hook has finished with it.
    if (onEvent) onEvent(r);
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(r));
    // Wakes all waiters, because they may be waiting for different names or counts.
    changed_.notify_all();
    return S_OK;
  }
  // The caller must hold mutex_, as Count and the predicate in WaitFor do. Locking here as well
  // would deadlock, since std::mutex is not recursive.
  std::size_t CountLocked(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& e : events_) n += e.name == name;
    return n;
  }

  // Guards events_ but not onEvent, which Record reads without it. A test therefore sets the hook
  // before it advises the sink.
  std::mutex mutex_;
  std::condition_variable changed_;
  // Grows for the life of the sink and is not cleared, which is why the counts are totals.
  std::vector<Recorded> events_;
};

}  // namespace mbn::testing
