/*
 * Turns platform notifications into three effects: a refreshed cached object, a result left in
 * shared stores, and a call to the client or a signalled event. Unsolicited changes go through
 * Changed or ChangedGated, completions through Completed, and handlers that carry data store it
 * themselves. Results are written before the matching event is set, because the woken request
 * reads them straight away. Settings and stores are guarded by State().lock, and callbacks are
 * copied out under that lock but called after it is released. Handlers mostly return S_OK whatever
 * status they were given, since the outcome travels through the stores.
 */
#include "mbim/src/event_sink.h"

#include <algorithm>

#include "mbim/src/log.h"
#include "mbim/src/request.h"
#include "platform/sync/wait.h"

namespace tarnwell {
namespace {

void Head(const char16_t* handler) { LogMessage(kTrace, false, u"\t *****Received %s Event\n", handler); }

// Logs a byte array of a completion and keeps at most `limit` of its bytes in `store`.
void StoreBytes(const mbn::Bytes& bytes, std::vector<BYTE>& store, std::size_t limit) {
  // The whole block is logged, even the part beyond `limit` that is not stored. Callers hold
  // State().lock, because `store` is one of the shared stores.
  LogMessage(kTrace, false, u"\t Response = ");
  LogHex(bytes.data(), bytes.size());
  LogMessage(kTrace, false, u"\t NumElements = %d\n", static_cast<int>(bytes.size()));
  // Taking the smaller of size and limit keeps the end iterator inside the source when the block
  // is short. assign replaces the earlier content, so an empty block leaves an empty store.
  store.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), limit)));
}

// The format comes from the caller because the handlers differ: close completions print the
// request id in hex, the others in decimal.
void ServiceCompletionLog(ULONG requestID, HRESULT status, const char16_t* requestFormat) {
  LogMessage(kTrace, false, requestFormat, requestID);
  LogMessage(kTrace, false, u"\t *****status = %x\n", status);
}

void CommandCompletionLog(ULONG requestID, ULONG responseID, HRESULT status) {
  LogMessage(kTrace, false, u"\t *****requestID = %d\n", requestID);
  LogMessage(kTrace, false, u"\t *****reponseID = %d\n", responseID);
  LogMessage(kTrace, false, u"\t *****status = %x\n", status);
}

// A set or query command's completion: keeps the service, the status and, on success, the
// response for the waiting call, then wakes it. Without data nothing is kept and nobody woken.
void StoreCommandResponse(const std::shared_ptr<mbn::IMbnDeviceService>& service, const mbn::Bytes* data,
                          HRESULT status, std::vector<BYTE> Stores::*response, EventId wake) {
  if (data == nullptr) return;
  // Runs before the guard below is taken. Cache is called without State().lock held throughout
  // this file; keep it that way when adding steps.
  Cache(&CachedObjects::deviceService, service);
  {
    std::lock_guard guard(State().lock);
    Stores& stores = State().stores;
    // Stored for failures too, so the waiting call learns why its response is empty.
    stores.mbnStatus = status;
    (stores.*response).clear();
    // The response was cleared just above, so any status other than S_OK, S_FALSE included, leaves
    // it empty and not holding the previous command's bytes.
    if (status == S_OK) StoreBytes(*data, stores.*response, kPayloadBytes);
  }
  // Set after the guard's scope has ended, so the woken call finds status and response in place
  // and need not wait for this thread to release the lock.
  SignalEvent(wake);
}

// Hands device-service data to a client callback with the service's id.
int PassToCallback(MbnEventCallback callback, const std::u16string& interfaceId,
                   const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG code, const mbn::Bytes& data) {
  // Stays empty when there is no service object; the callback then gets an empty string, not a
  // null pointer.
  std::u16string serviceId;
  if (service) service->get_DeviceServiceID(&serviceId);
  mbn::Bytes copy = data;  // the callback takes a writable buffer
  // The pointers refer to strings and a buffer that live only for this call, so a callback that
  // needs the data later must copy it.
  return callback(interfaceId.c_str(), kCategoryDeviceService, serviceId.c_str(), code, copy.data(), static_cast<ULONG>(copy.size()));
}

}  // namespace

CMbnSinks::CMbnSinks() = default;

ULONG CMbnSinks::AddRef() { return static_cast<ULONG>(++references_); }

// The decremented value is kept in a local so that the zero test and the returned count agree even
// if another thread changes the counter in between.
ULONG CMbnSinks::Release() {
  const LONG count = --references_;
  if (count == 0) LogMessage(kTrace, false, u"\t ***** CMbnSinks::Release() ulNewRef=0\n");
  return static_cast<ULONG>(count);
}

void CMbnSinks::SetInterfaceId(std::u16string_view id) {
  std::lock_guard guard(State().lock);
  // Cut to one unit less than TARNWELL_TEXT_UNITS, which leaves room for a terminator in a buffer
  // of that size. A shorter id is kept whole.
  interfaceId_.assign(id.substr(0, TARNWELL_TEXT_UNITS - 1));
}

// Callback and mask change under one lock, so Notify cannot pair a new callback with an old mask.
// A null callback or a mask of 0 silences the client.
void CMbnSinks::SetClientCallback(MbnEventCallback callback, ULONG mask) {
  std::lock_guard guard(State().lock);
  callback_ = callback;
  mask_ = mask;
}

// OnEventNotification reads this pair together. Data blocks from OnReadData have their own
// callback and do not consult these flags.
void CMbnSinks::SetServiceCallback(MbnEventCallback callback, ULONG flags) {
  std::lock_guard guard(State().lock);
  serviceCallback_ = callback;
  serviceFlags_ = flags;
}

void CMbnSinks::SetReadDataCallback(MbnEventCallback callback) {
  std::lock_guard guard(State().lock);
  readDataCallback_ = callback;
}

void CMbnSinks::SetArrivalHandler(ArrivalHandler handler) {
  std::lock_guard guard(State().lock);
  arrivalHandler_ = handler;
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later
// SetInterfaceId.
std::u16string CMbnSinks::InterfaceId() const {
  std::lock_guard guard(State().lock);
  return interfaceId_;
}

// Takes a snapshot of the settings under the lock, then calls out. With a mask of 0x9, a radio
// change (0x1) or an interface change (0x8) passes, and a signal change (0x4) is dropped.
void CMbnSinks::Notify(ULONG bit, EventCategory category, ULONG code, const std::u16string* interfaceId) {
  MbnEventCallback callback;
  std::u16string id;
  {
    std::lock_guard guard(State().lock);
    if ((mask_ & bit) == 0 || callback_ == nullptr) return;
    callback = callback_;
    // Copied, not referenced, because the pointer given to the callback must stay valid after the
    // lock is released.
    id = interfaceId != nullptr ? *interfaceId : interfaceId_;
  }
  // Called without the lock, so a client that calls back into the library from here does not do so
  // while this thread holds it. Changes carry no service id and no data, hence the nulls and the
  // length of 0.
  callback(id.c_str(), category, nullptr, code, nullptr, 0);
}

void CMbnSinks::StoreStatus(HRESULT status) {
  std::lock_guard guard(State().lock);
  State().stores.mbnStatus = status;
}

template <class T>
HRESULT CMbnSinks::Changed(std::shared_ptr<T> CachedObjects::*slot, const std::shared_ptr<T>& reported, Notice notice,
                           std::optional<EventId> wake) {
  // The object is cached first, so both the client callback and the woken request see the reported
  // one. The client is called before the event is set, which means a slow callback delays the
  // waiting request.
  Cache(slot, reported);
  Notify(notice.bit, notice.category, notice.code);
  // Tests whether an event was given, not its value, so an id equal to 0 would still be signalled.
  if (wake) SignalEvent(*wake);
  return S_OK;
}

// The gated events are auto-reset and start signalled: an unsolicited change is reported
// while no request of its kind has taken the signal. The wait consumes the signal; the
// handler gives it back when it sets the event afterwards.
template <class T>
HRESULT CMbnSinks::ChangedGated(std::shared_ptr<T> CachedObjects::*slot, const std::shared_ptr<T>& reported,
                                EventId gate, Notice notice) {
  Cache(slot, reported);
  EventRef signal = Event(gate);
  // A timeout of 0 polls and never blocks the platform's thread. With no request pending the poll
  // succeeds and the client is told; when a request has taken the signal the poll times out and
  // the client hears nothing.
  if (signal && platform::sync::WaitForSingleObject(signal.get(), 0) == WAIT_OBJECT_0) {
    Notify(notice.bit, notice.category, notice.code);
  }
  // Runs on both paths. It restores the signal the poll consumed, or wakes the request that took
  // it; without it the next unsolicited change would go unreported.
  SignalEvent(gate);
  return S_OK;
}

template <class T>
HRESULT CMbnSinks::Completed(std::shared_ptr<T> CachedObjects::*slot, const std::shared_ptr<T>& reported,
                             HRESULT status, std::optional<EventId> wake) {
  // The object is cached whatever the status, so a failed operation also refreshes the slot.
  Cache(slot, reported);
  return Completed(status, wake);
}

// The status must be stored before the event is set, or the woken call could read the result of an
// earlier operation. Without an event only the status is recorded. S_OK here means that the
// notification was handled, not that the operation succeeded.
HRESULT CMbnSinks::Completed(HRESULT status, std::optional<EventId> wake) {
  StoreStatus(status);
  if (wake) SignalEvent(*wake);
  return S_OK;
}

ArrivalHandler CMbnSinks::CurrentArrivalHandler() const {
  // The pointer is copied under the lock so that OnInterfaceArrival and OnInterfaceRemoval can
  // call the handler without holding it.
  std::lock_guard guard(State().lock);
  return arrivalHandler_;
}

// ---- radio ----

HRESULT CMbnSinks::OnRadioStateChange(const std::shared_ptr<mbn::IMbnRadio>&) {
  // Logged only: the cached radio is left alone and neither client nor request is told. Radio
  // changes reach the client through OnSetSoftwareRadioStateComplete.
  Head(u"OnRadioStateChange");
  return S_OK;
}

HRESULT CMbnSinks::OnSetSoftwareRadioStateComplete(const std::shared_ptr<mbn::IMbnRadio>& radio, ULONG requestID,
                                                   HRESULT) {
  LogMessage(kTrace, false, u"\t ***Received OnSetSoftwareRadioStateComplete Event for requestID = %d\n", requestID);
  // Handled as a change although it ends a request: the client is told and the waiter woken, but
  // the status is not stored, so mbnStatus keeps its earlier value.
  return Changed(&CachedObjects::radio, radio, {kMaskRadio, kCategoryRadio, 0}, kOnSetSoftwareRadioStateComplete);
}

// ---- registration ----

HRESULT CMbnSinks::OnRegisterModeAvailable(const std::shared_ptr<mbn::IMbnRegistration>& registration) {
  Head(u"OnRegisterModeAvailable");
  // Neither a client notice nor a status goes with this one; the waiting request gets its data
  // through the cached registration object.
  Cache(&CachedObjects::registration, registration);
  SignalEvent(kOnRegisterModeAvailable);
  return S_OK;
}

HRESULT CMbnSinks::OnRegisterStateChange(const std::shared_ptr<mbn::IMbnRegistration>& registration) {
  Head(u"OnRegisterStateChange");
  // The client subscribes with mask bit 0x2 but receives category 8. Code 1 tells a register state
  // from a packet service state, which has code 0.
  return Changed(&CachedObjects::registration, registration, {kMaskRegistration, kCategoryRegistration, 1}, kOnRegisterStateChange);
}

HRESULT CMbnSinks::OnPacketServiceStateChange(const std::shared_ptr<mbn::IMbnRegistration>& registration) {
  Head(u"OnPacketServiceStateChange");
  return Changed(&CachedObjects::registration, registration, {kMaskRegistration, kCategoryRegistration, 0}, kOnPacketServiceStateChange);
}

HRESULT CMbnSinks::OnSetRegisterModeComplete(const std::shared_ptr<mbn::IMbnRegistration>& registration, ULONG,
                                             HRESULT status) {
  Head(u"OnSetRegisterModeComplete");
  // The request id is ignored, so the stored status belongs to whichever call is waiting on this
  // event.
  return Completed(&CachedObjects::registration, registration, status, kOnSetRegisterModeComplete);
}

// ---- signal ----

HRESULT CMbnSinks::OnSignalStateChange(const std::shared_ptr<mbn::IMbnSignal>& signal) {
  Head(u"OnSignalStateChange");
  // Gated, so a signal update that answers a pending request is not also reported to the client as
  // an unsolicited change.
  return ChangedGated(&CachedObjects::signal, signal, kOnSignalStateChange, {kMaskSignal, kCategorySignal, 0});
}

// ---- interface ----

HRESULT CMbnSinks::OnInterfaceCapabilityAvailable(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnInterfaceCapabilityAvailable");
  // Refreshes the cached interface and stops there; no event is set, so nothing can wait for this
  // notification.
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  return S_OK;
}

HRESULT CMbnSinks::OnSubscriberInformationChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnSubscriberInformationChange");
  // No event is given, so this only refreshes the cache and informs the client.
  return Changed(&CachedObjects::mbnInterface, mbnInterface, {kMaskInterface, kCategoryInterface, 3});
}

HRESULT CMbnSinks::OnReadyStateChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnReadyStateChange");
  // Not gated: the client hears of a ready state change even when a request is waiting for the
  // same event.
  return Changed(&CachedObjects::mbnInterface, mbnInterface, {kMaskInterface, kCategoryInterface, 2}, kOnReadyStateChange);
}

HRESULT CMbnSinks::OnEmergencyModeChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnEmergencyModeChange");
  return ChangedGated(&CachedObjects::mbnInterface, mbnInterface, kOnEmergencyModeChange, {kMaskInterface, kCategoryInterface, 0});
}

HRESULT CMbnSinks::OnHomeProviderAvailable(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnHomeProviderAvailable");
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  SignalEvent(kOnHomeProviderAvailable);
  return S_OK;
}

HRESULT CMbnSinks::OnPreferredProvidersChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnPreferredProvidersChange");
  // The gate event doubles as the wake-up for a request for preferred providers, so it must keep
  // the signalled-when-idle rule described at ChangedGated.
  return ChangedGated(&CachedObjects::mbnInterface, mbnInterface, kOnPreferredProvidersChange, {kMaskInterface, kCategoryInterface, 1});
}

HRESULT CMbnSinks::OnSetPreferredProvidersComplete(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface, ULONG,
                                                   HRESULT status) {
  Head(u"OnSetPreferredProvidersComplete");
  // Records the status without waking anybody, as no event is passed.
  return Completed(&CachedObjects::mbnInterface, mbnInterface, status);
}

HRESULT CMbnSinks::OnScanNetworkComplete(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface, ULONG,
                                         HRESULT status) {
  Head(u"OnScanNetworkComplete");
  return Completed(&CachedObjects::mbnInterface, mbnInterface, status, kOnScanNetworkComplete);
}

// ---- interface manager ----

HRESULT CMbnSinks::OnInterfaceArrival(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  LogMessage(kTrace, false, u"\t *****Received OnInterfaceArrival Event\n");
  const ArrivalHandler handler = CurrentArrivalHandler();
  // On arrival the library's handler runs before the client is told; on removal the order is
  // reversed. The client is thus called after arrival handling and before removal handling.
  if (handler != nullptr) handler(mbnInterface, 1);
  std::u16string arrivedId;
  if (mbnInterface) mbnInterface->get_InterfaceID(&arrivedId);
  // The same limit as in SetInterfaceId. The smaller value is taken because a plain resize would
  // pad a short id with null units.
  arrivedId.resize(std::min<std::size_t>(arrivedId.size(), TARNWELL_TEXT_UNITS - 1));
  // The arriving interface's own id is passed, since the id stored in the sink may name another
  // interface or still be "Unknown". A null interface gives an empty id.
  Notify(kMaskInterfacePresence, kCategoryInterfacePresence, 1, &arrivedId);
  return S_OK;
}

HRESULT CMbnSinks::OnInterfaceRemoval(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnInterfaceRemoval");
  // Uses the sink's stored id, not that of the removed object, and reads it before the handler
  // below runs.
  Notify(kMaskInterfacePresence, kCategoryInterfacePresence, 0);
  const ArrivalHandler handler = CurrentArrivalHandler();
  if (handler != nullptr) handler(mbnInterface, 0);
  return S_OK;
}

// ---- connection manager and connection ----

HRESULT CMbnSinks::OnConnectionArrival(const std::shared_ptr<mbn::IMbnConnection>& connection) {
  Head(u"OnConnectionArrival");
  // Here 0 means arrival and 1 removal, the opposite of the interface presence codes, where 1 is
  // arrival and 0 removal.
  return Changed(&CachedObjects::connection, connection, {kMaskConnectionPresence, kCategoryConnectionPresence, 0});
}

HRESULT CMbnSinks::OnConnectionRemoval(const std::shared_ptr<mbn::IMbnConnection>& connection) {
  Head(u"OnConnectionRemoval");
  // The slot is set to the connection reported as removed; it is not emptied.
  return Changed(&CachedObjects::connection, connection, {kMaskConnectionPresence, kCategoryConnectionPresence, 1});
}

HRESULT CMbnSinks::OnConnectComplete(const std::shared_ptr<mbn::IMbnConnection>& connection, ULONG,
                                     HRESULT status) {
  LogMessage(kTrace, false, u"\t *****Received OnConnectComplete Event, Status=%x\n", status);
  return Completed(&CachedObjects::connection, connection, status, kOnConnectComplete);
}

HRESULT CMbnSinks::OnDisconnectComplete(const std::shared_ptr<mbn::IMbnConnection>& connection, ULONG,
                                        HRESULT status) {
  Head(u"OnDisconnectComplete");
  return Completed(&CachedObjects::connection, connection, status, kOnDisconnectComplete);
}

HRESULT CMbnSinks::OnConnectStateChange(const std::shared_ptr<mbn::IMbnConnection>& connection) {
  Head(u"OnConnectStateChange");
  // While a request holds the gate's signal, the change only wakes that request. Otherwise the
  // client receives code 0.
  return ChangedGated(&CachedObjects::connection, connection, kOnConnectStateChange, {kMaskConnectionState, kCategoryConnectionState, 0});
}

HRESULT CMbnSinks::OnVoiceCallStateChange(const std::shared_ptr<mbn::IMbnConnection>& connection) {
  Head(u"OnVoiceCallStateChange");
  // Shares mask bit and category with OnConnectStateChange; code 1 sets it apart. It has no gate
  // and wakes no request.
  return Changed(&CachedObjects::connection, connection, {kMaskConnectionState, kCategoryConnectionState, 1});
}

// ---- SMS ----

HRESULT CMbnSinks::OnSmsConfigurationChange(const std::shared_ptr<mbn::IMbnSms>& sms) {
  Head(u"OnSmsConfigurationChange");
  return Changed(&CachedObjects::sms, sms, {kMaskSms, kCategorySms, 0}, kOnSmsConfigurationChange);
}

HRESULT CMbnSinks::OnSetSmsConfigurationComplete(const std::shared_ptr<mbn::IMbnSms>& sms, ULONG, HRESULT status) {
  Head(u"OnSetSmsConfigurationComplete");
  // Stores the status only. The event for SMS configuration is set by OnSmsConfigurationChange.
  return Completed(&CachedObjects::sms, sms, status);
}

HRESULT CMbnSinks::OnSmsSendComplete(const std::shared_ptr<mbn::IMbnSms>& sms, ULONG, HRESULT status) {
  LogMessage(kTrace, false, u"\t *****Received OnSmsSendComplete Event %x\n", status);
  return Completed(&CachedObjects::sms, sms, status, kOnSmsSendComplete);
}

HRESULT CMbnSinks::OnSmsReadComplete(const std::shared_ptr<mbn::IMbnSms>& sms, mbn::MBN_SMS_FORMAT smsFormat,
                                     const std::vector<mbn::MBN_SMS_READ_MSG>* messages, mbn::VARIANT_BOOL moreMsgs,
                                     ULONG requestID, HRESULT status) {
  LogMessage(kTrace, false, u"\t *****Received OnSmsReadComplete Event id= %d status= %x\n", requestID, status);
  // Done before the null test, so the cached object is refreshed even when no messages come with
  // the completion.
  Cache(&CachedObjects::sms, sms);
  if (messages == nullptr) return S_OK;  // no array: nothing stored, nobody woken
  LogMessage(kTrace, false, u"\t smsFormat= %x\n", smsFormat);
  LogMessage(kTrace, false, u"\t moreMsgs= %x\n", static_cast<int>(moreMsgs));
  LogMessage(kTrace, false, u"\t readMsgs= %x\n", static_cast<int>(messages->size()));
  std::vector<std::u16string> kept;
  for (const auto& message : *messages) {
    // Messages in other formats are neither logged nor kept, and do not use up a place in the
    // list.
    if (message.format != mbn::MBN_SMS_FORMAT_PDU) continue;
    LogMessage(kTrace, false, u"\t Message= %s\n", message.pduData.c_str());
    // Limits both the number of messages and the length of each. Further PDU messages are still
    // logged, because the loop goes on after the list is full.
    if (kept.size() < kSmsMessages) kept.push_back(message.pduData.substr(0, kSmsMessageUnits));
  }
  {
    // Status and list are replaced under one lock, so a reader sees a matching pair. An empty
    // array, or one without PDU messages, clears the previous list and still wakes the waiter.
    std::lock_guard guard(State().lock);
    State().stores.mbnStatus = status;
    State().stores.smsMessages = std::move(kept);
  }
  // The count is what was kept: at most 32 PDU messages.
  LogMessage(kTrace, false, u"\t g_numMessages = %d\n", static_cast<int>(std::min(messages->size(), kSmsMessages)));
  LogMessage(kTrace, false, u"\t SetEvent(g_EventSmsRead)\n");
  SignalEvent(kOnSmsReadComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnSmsNewClass0Message(const std::shared_ptr<mbn::IMbnSms>& sms, mbn::MBN_SMS_FORMAT,
                                         const std::vector<mbn::MBN_SMS_READ_MSG>*) {
  Head(u"OnSmsNewClass0Message");
  // The message itself is not stored or passed on; the client only learns by code 1 that one has
  // come.
  return Changed(&CachedObjects::sms, sms, {kMaskSms, kCategorySms, 1});
}

HRESULT CMbnSinks::OnSmsDeleteComplete(const std::shared_ptr<mbn::IMbnSms>& sms, ULONG, HRESULT status) {
  Head(u"OnSmsDeleteComplete");
  return Completed(&CachedObjects::sms, sms, status, kOnSmsDeleteComplete);
}

HRESULT CMbnSinks::OnSmsStatusChange(const std::shared_ptr<mbn::IMbnSms>& sms) {
  Head(u"OnSmsStatusChange");
  return Changed(&CachedObjects::sms, sms, {kMaskSms, kCategorySms, 2}, kOnSmsStatusChange);
}

// ---- device services ----

HRESULT CMbnSinks::OnQuerySupportedCommandsComplete(const std::shared_ptr<mbn::IMbnDeviceService>&,
                                                    const std::vector<ULONG>* commandIDList, HRESULT status,
                                                    ULONG requestID) {
  Head(u"OnQuerySupportedCommandsComplete");
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %d\n");
  if (commandIDList == nullptr) return S_OK;
  std::vector<ULONG> ids;
  for (ULONG id : *commandIDList) {
    LogMessage(kTrace, false, u"\t ulCommandId= %d\n", id);
    // Ids beyond the limit are logged but dropped, and the completion still counts as delivered.
    if (ids.size() < kSupportedCommandIds) ids.push_back(id);
  }
  // The size has to be read before the list is moved into the store below.
  LogMessage(kTrace, false, u"\t g_ulNumberSupportedCommands = %d\n", static_cast<int>(ids.size()));
  {
    // Unlike a command response, the list is replaced whatever the status, so readers must check
    // mbnStatus first.
    std::lock_guard guard(State().lock);
    State().stores.mbnStatus = status;
    State().stores.supportedCommands = std::move(ids);
  }
  SignalEvent(kOnQuerySupportedCommandsComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnOpenCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                                                HRESULT status, ULONG requestID) {
  Head(u"OnOpenCommandSessionComplete");
  // Logs 1 or 0 for the presence of the object, not its address.
  LogMessage(kTrace, false, u"\t *****deviceService = %x\n", service ? 1 : 0);
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %d\n");
  return Completed(&CachedObjects::deviceService, service, status, kOnOpenCommandSessionComplete);
}

HRESULT CMbnSinks::OnCloseCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT status,
                                                 ULONG requestID) {
  Head(u"OnCloseCommandSessionComplete");
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %x\n");
  // The form without a slot is used, so the cached device service stays as it was before the
  // close.
  return Completed(status, kOnCloseCommandSessionComplete);
}

HRESULT CMbnSinks::OnSetCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG responseID,
                                        const mbn::Bytes* deviceServiceData, HRESULT status, ULONG requestID) {
  Head(u"OnSetCommandComplete");
  CommandCompletionLog(requestID, responseID, status);
  // The pointer to member selects the store to fill. The response id is only logged, and plays no
  // part in matching the answer to a request.
  StoreCommandResponse(service, deviceServiceData, status, &Stores::setResponse, kOnSetCommandComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnQueryCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG responseID,
                                          const mbn::Bytes* deviceServiceData, HRESULT status, ULONG requestID) {
  Head(u"OnQueryCommandComplete");
  LogMessage(kTrace, false, u"\t *****deviceService = %x\n", service ? 1 : 0);
  CommandCompletionLog(requestID, responseID, status);
  // Query data has its own store, so it does not overwrite a set command's response. The status
  // field is shared between them.
  StoreCommandResponse(service, deviceServiceData, status, &Stores::queryResponse, kOnQueryCommandComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnEventNotification(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG eventID,
                                       const mbn::Bytes* deviceServiceData) {
  Head(u"OnEventNotification");
  if (deviceServiceData == nullptr) return S_OK;
  MbnEventCallback callback;
  ULONG flags;
  std::u16string interfaceId;
  {
    std::lock_guard guard(State().lock);
    // Stored even when no client callback is registered. OnReadData writes the same payload store,
    // so the later of the two notifications wins.
    StoreBytes(*deviceServiceData, State().stores.payload, kPayloadBytes);
    callback = serviceCallback_;
    flags = serviceFlags_;
    interfaceId = interfaceId_;
  }
  // Both conditions are needed: flags of 0x300 contain 0x100 and pass, flags of 0x200 do not. The
  // callback's result becomes this handler's return value, whereas OnReadData discards it.
  if ((flags & kServiceFlagEvents) == 0 || callback == nullptr) return S_OK;
  // The callback sees the whole notification, not only what the store keeps.
  return PassToCallback(callback, interfaceId, service, eventID, *deviceServiceData);
}

HRESULT CMbnSinks::OnOpenDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, HRESULT status,
                                             ULONG requestID) {
  Head(u"OnOpenDataSessionComplete");
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %d\n");
  // Caches the service as well, in contrast to the closing handler, which only stores the status
  // and wakes the waiter.
  return Completed(&CachedObjects::deviceService, service, status, kOnOpenDataSessionComplete);
}

HRESULT CMbnSinks::OnCloseDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT status,
                                              ULONG requestID) {
  Head(u"OnCloseDataSessionComplete");
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %x\n");
  return Completed(status, kOnCloseDataSessionComplete);
}

HRESULT CMbnSinks::OnWriteDataComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT, ULONG) {
  // Only logged: the status is not kept and no event is set, so a writer cannot wait for this
  // completion through the sink.
  Head(u"OnWriteDataComplete");
  return S_OK;
}

HRESULT CMbnSinks::OnReadData(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                              const mbn::Bytes* deviceServiceData) {
  // No log line is written on this path, neither for the call nor for its bytes.
  if (deviceServiceData == nullptr) return S_OK;
  MbnEventCallback callback;
  std::u16string interfaceId;
  {
    std::lock_guard guard(State().lock);
    // Bounds the stored part to kPayloadBytes, so the end iterator below never passes the end of a
    // shorter block.
    const std::size_t kept = std::min(deviceServiceData->size(), kPayloadBytes);
    State().stores.payload.assign(deviceServiceData->begin(), deviceServiceData->begin() + static_cast<long>(kept));
    callback = readDataCallback_;
    interfaceId = interfaceId_;
  }
  // A registered callback is the only condition here. The data has no event id, so it is delivered
  // with code 0.
  if (callback == nullptr) return S_OK;
  // Trace blocks can be larger than the store: the callback gets the block whole.
  PassToCallback(callback, interfaceId, service, 0, *deviceServiceData);
  return S_OK;
}

HRESULT CMbnSinks::OnInterfaceStateChange(const std::u16string&, mbn::MBN_DEVICE_SERVICES_INTERFACE_STATE) {
  Head(u"OnInterfaceStateChange");
  return S_OK;
}

// ---- vendor specific ----

HRESULT CMbnSinks::OnEventNotification(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>& operation,
                                       const mbn::Bytes*) {
  LogMessage(kTrace, false, u"\t ***Received IMbnVendorSpecificEvents::OnEventNotification Event\n");
  // Keeps the operation object for later use and ignores the data that came with the notification.
  Cache(&CachedObjects::vendor, operation);
  return S_OK;
}

HRESULT CMbnSinks::OnSetVendorSpecificComplete(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>& operation,
                                               const mbn::Bytes* vendorSpecificData, ULONG requestID) {
  LogMessage(kTrace, false, u"\t ***Received OnSetVendorSpecificComplete Event for requestID = %d\n", requestID);
  // Returns before the cache is touched, so a completion without data changes nothing and leaves
  // the request waiting.
  if (vendorSpecificData == nullptr) return S_OK;
  Cache(&CachedObjects::vendor, operation);
  {
    std::lock_guard guard(State().lock);
    // This completion brings no status, so mbnStatus is left alone and a waiter has only the event
    // and the stored bytes to go by.
    StoreBytes(*vendorSpecificData, State().stores.vendorResponse, kPayloadBytes);
  }
  SignalEvent(kOnSetVendorSpecificComplete);
  return S_OK;
}

}  // namespace tarnwell
