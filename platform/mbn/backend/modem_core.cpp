/*
 * Plays the scripted behaviour of each modem interface: its presence, call results, sessions,
 * reboots and trace stream. Calls decide their result under mutex_ and leave later effects to jobs
 * on the scheduler, which look the interface up again when they run, since it may have gone or
 * come back meanwhile. That check compares an Origin's generation with the interface's current
 * one. Remove and Arrive together make up a reboot, and DeliverTraceBlock keeps itself going by
 * posting its successor. The core must be owned by a shared_ptr before Start, because jobs and API
 * objects are given one.
 */
#include "platform/mbn/backend/modem_core.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>

#include "platform/mbn/backend/objects.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "platform/mbn/mbim/uuid.h"
#include "platform/text/codec.h"

namespace mbn::backend {

// Compares ids as UUIDs rather than as strings, unlike interface ids, which are exact map keys.
// The result points into the services vector, so use it only while the modem's lock is held.
ServiceState* InterfaceState::FindService(const std::u16string& serviceId) {
  for (ServiceState& service : services) {
    if (mbim::SameUuid(service.script.id, serviceId)) return &service;
  }
  return nullptr;
}

ModemCore::ModemCore(scenario::Scenario scenario, std::filesystem::path journalFile, bool deviceServicesSupported)
    : journal_(std::move(journalFile)), deviceServicesSupported_(deviceServicesSupported) {
  for (auto& script : scenario.interfaces) {
    InterfaceState state;
    for (const auto& service : script.services) state.services.push_back(ServiceState{service, false, false, {}});
    state.script = script;
    // A repeated interface id is ignored: emplace keeps the entry that is already in the map.
    interfaces_.emplace(script.id, std::move(state));
  }
}

// Stops the scheduler before any member is destroyed. journal_ is declared after scheduler_ and so
// is destroyed before it, which would otherwise leave running jobs with a journal that is gone.
ModemCore::~ModemCore() { scheduler_.Stop(); }

void ModemCore::Start() {
  std::lock_guard lock(mutex_);
  for (auto& [id, state] : interfaces_) {
    // An interface without an arrival time is there from the outset, as generation 1 and with no
    // arrival event. Both delays count from Start: arriveMs 500 with removeMs 2000 keeps the
    // interface present for about 1500 ms.
    if (!state.script.arriveMs) {
      state.present = true;
      state.generation = 1;
    } else {
      Post(*state.script.arriveMs, [self = shared_from_this(), id = id] { self->Arrive(id); });
    }
    if (state.script.removeMs) {
      Post(*state.script.removeMs, [self = shared_from_this(), id = id] { self->Remove(id); });
    }
  }
}

void ModemCore::Shutdown() { scheduler_.Stop(); }

void ModemCore::Post(int delayMs, std::function<void()> job) {
  scheduler_.Post(EventScheduler::Clock::now() + std::chrono::milliseconds(delayMs), std::move(job));
}

InterfaceState* ModemCore::FindLocked(const std::u16string& interfaceId) {
  auto it = interfaces_.find(interfaceId);
  return it == interfaces_.end() ? nullptr : &it->second;
}

// Gives null for an unknown interface, an absent one, and one that has arrived again since the
// origin was taken. After a reboot raises the generation from 1 to 2, an object made with
// generation 1 no longer finds its state. The caller must hold mutex_.
InterfaceState* ModemCore::FindLocked(const Origin& origin) {
  InterfaceState* state = FindLocked(origin.interfaceId);
  return state != nullptr && state->present && state->generation == origin.generation ? state : nullptr;
}

std::vector<std::shared_ptr<IMbnInterface>> ModemCore::PresentInterfaces() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<IMbnInterface>> present;
  for (auto& [id, state] : interfaces_) {
    // The object lookup reads and may refill the weak cache in the state, so it has to happen
    // under the lock too.
    if (state.present) present.push_back(InterfaceObjectOf(state));
  }
  return present;
}

std::shared_ptr<IMbnInterface> ModemCore::PresentInterface(const std::u16string& interfaceId) {
  std::lock_guard lock(mutex_);
  InterfaceState* state = FindLocked(interfaceId);
  return state != nullptr && state->present ? InterfaceObjectOf(*state) : nullptr;
}

std::vector<std::shared_ptr<IMbnConnection>> ModemCore::PresentConnections() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<IMbnConnection>> present;
  for (auto& [id, state] : interfaces_) {
    if (state.present) present.push_back(ConnectionOf(state));
  }
  return present;
}

std::vector<std::u16string> ModemCore::Profiles(const std::u16string& interfaceId) {
  std::lock_guard lock(mutex_);
  InterfaceState* state = FindLocked(interfaceId);
  return state != nullptr && state->present ? state->script.profiles : std::vector<std::u16string>{};
}

std::shared_ptr<IMbnDeviceServicesContext> ModemCore::ServicesContext(const std::u16string& interfaceId) {
  std::lock_guard lock(mutex_);
  InterfaceState* state = FindLocked(interfaceId);
  if (state == nullptr || !state->present) return nullptr;
  // Contexts are not cached: each call makes a new one, tied to the arrival that is current now.
  return std::make_shared<DeviceServicesContextObject>(shared_from_this(), Origin{interfaceId, state->generation});
}

// The callback runs with mutex_ held, and that mutex is not recursive. It may use the helpers that
// take an InterfaceState, but calling Read, Query, Request or another method that locks would
// deadlock.
HRESULT ModemCore::Read(const Origin& origin, const std::function<HRESULT(InterfaceState&)>& read) {
  std::lock_guard lock(mutex_);
  InterfaceState* state = FindLocked(origin);
  return state == nullptr ? E_MBN_DEVICE_GONE : read(*state);
}

// Applies the scripted result to the first script.times calls and S_OK to later ones; a negative
// count applies it to all. With times 2, calls 0 and 1 get the result and call 2 gets S_OK. The
// counter belongs to the key, and neither Remove nor Arrive clears it, so the count runs on across
// a reboot.
HRESULT ModemCore::Answer(InterfaceState& state, const std::string& key, const scenario::OpScript& script) {
  const int call = state.calls[key]++;
  return script.times < 0 || call < script.times ? script.result : S_OK;
}

// Copies the operation's script out, or a default one when the scenario has none, so the caller
// can still read its delay after releasing the lock. The caller must hold the lock during the
// call, as the counter changes.
HRESULT ModemCore::Answer(InterfaceState& state, const std::string& operation, scenario::OpScript* script) {
  auto it = state.script.ops.find(operation);
  *script = it == state.script.ops.end() ? scenario::OpScript{} : it->second;
  return Answer(state, operation, *script);
}

HRESULT ModemCore::Query(const Origin& origin, const std::string& operation,
                         const std::function<void(std::uint64_t generation)>& notifyLater,
                         const std::function<void(InterfaceState&)>& fill) {
  scenario::OpScript script;
  HRESULT result;
  {
    std::lock_guard lock(mutex_);
    InterfaceState* state = FindLocked(origin);
    if (state == nullptr) return E_MBN_DEVICE_GONE;
    result = Answer(*state, operation, &script);
    // Values are copied out under the same lock that chose the result, so they belong to the
    // arrival just checked. E_PENDING is a failure code, so a pending query fills in nothing.
    if (SUCCEEDED(result)) fill(*state);
  }
  if (result == E_PENDING && script.completes && notifyLater) {
    // The job keeps the generation of the original call, which lets the notification be matched to
    // that arrival when it finally runs.
    Post(script.delayMs, [notifyLater, generation = origin.generation] { notifyLater(generation); });
  }
  return result;
}

namespace {

// Set by a completion that must reach the caller before its call returns.
struct Latch {
  std::mutex mutex;
  std::condition_variable done;
  // The waiter tests this flag, so a completion that finishes before the wait begins is not missed
  // and a spurious wake-up does not end the wait.
  bool set = false;
};

// Bounds the wait for a completion. With a scripted delay of 6000 ms the call returns after about
// 5 seconds and the completion still comes later.
constexpr auto kBeforeReturnLimit = std::chrono::seconds(5);

}  // namespace

// Lets the plan choose the result under the lock, then journals, stores the id and posts the
// completion without it. A request on a vanished interface returns before the journal is written,
// whereas one that the plan refuses is still recorded.
HRESULT ModemCore::Request(const Origin& origin, JournalEntry entry, const std::function<Plan(InterfaceState&)>& plan,
                           ULONG* requestID) {
  if (requestID == nullptr) return E_POINTER;
  // A handler that starts a request may wait for its completion: let another thread deliver.
  EventScheduler::HandOffIfEventThread();
  Plan decided;
  ULONG id = 0;
  {
    std::lock_guard lock(mutex_);
    InterfaceState* state = FindLocked(origin);
    if (state == nullptr) return E_MBN_DEVICE_GONE;
    decided = plan(*state);
    // E_PENDING needs its own test because SUCCEEDED is false for it. Ids start at 1, so an id
    // left at 0 marks a refused request below, and the caller's requestID is then not written.
    if (decided.result == E_PENDING || SUCCEEDED(decided.result)) id = nextRequestId_++;
  }
  entry.pid = ::getpid();
  entry.interfaceId = platform::text::Utf16ToUtf8(origin.interfaceId);
  journal_.Append(entry);
  if (id == 0) return decided.result;
  *requestID = id;
  if (decided.complete && decided.script.completes) {
    // The latch is shared with the job because the wait can time out: Request then returns while
    // the job still has to set it.
    auto latch = decided.script.beforeReturn ? std::make_shared<Latch>() : nullptr;
    // The caller's requestID is filled in before this post, so a completion that runs at once on
    // another thread cannot overtake it.
    Post(decided.script.delayMs, [complete = std::move(decided.complete), id, latch] {
      complete(id);
      if (latch) {
        std::lock_guard lock(latch->mutex);
        latch->set = true;
        latch->done.notify_all();
      }
    });
    if (latch) {
      std::unique_lock lock(latch->mutex);
      latch->done.wait_for(lock, kBeforeReturnLimit, [&] { return latch->set; });
    }
  }
  return decided.result;
}

// Writes a "-" for an empty service and for a null payload. An empty but non-null payload goes
// through HexOf instead, so the two cases take different paths.
void ModemCore::Journalize(const Origin& origin, const std::string& operation, const std::u16string& service,
                           std::optional<ULONG> cid, const Bytes* payload) {
  JournalEntry entry;
  entry.pid = ::getpid();
  entry.interfaceId = platform::text::Utf16ToUtf8(origin.interfaceId);
  entry.operation = operation;
  entry.service = service.empty() ? "-" : platform::text::Utf16ToUtf8(service);
  entry.cid = cid;
  entry.payloadHex = payload != nullptr ? HexOf(*payload) : "-";
  journal_.Append(entry);
}

// Hands out the same object for as long as someone holds it, and makes a new one after the last
// holder lets go. The weak pointer keeps the cache from extending the object's life. A new object
// takes the generation current at that moment, so the cache must be cleared when the generation
// changes. Call it with the lock held.
template <class Object>
static std::shared_ptr<Object> Cached(std::weak_ptr<Object>& cache, const std::shared_ptr<ModemCore>& core,
                                      const InterfaceState& state) {
  auto object = cache.lock();
  if (object == nullptr) {
    object = std::make_shared<Object>(core, Origin{state.script.id, state.generation});
    cache = object;
  }
  return object;
}

std::shared_ptr<InterfaceObject> ModemCore::InterfaceObjectOf(InterfaceState& s) {
  return Cached(s.interfaceObject, shared_from_this(), s);
}
std::shared_ptr<RegistrationObject> ModemCore::RegistrationOf(InterfaceState& s) {
  return Cached(s.registration, shared_from_this(), s);
}
std::shared_ptr<RadioObject> ModemCore::RadioOf(InterfaceState& s) { return Cached(s.radio, shared_from_this(), s); }
std::shared_ptr<SignalObject> ModemCore::SignalOf(InterfaceState& s) { return Cached(s.signal, shared_from_this(), s); }
std::shared_ptr<SmsObject> ModemCore::SmsOf(InterfaceState& s) { return Cached(s.sms, shared_from_this(), s); }
std::shared_ptr<VendorSpecificObject> ModemCore::VendorOf(InterfaceState& s) {
  return Cached(s.vendor, shared_from_this(), s);
}

// Follows the same scheme as Cached, written out because the constructor also needs the connection
// id.
std::shared_ptr<ConnectionObject> ModemCore::ConnectionOf(InterfaceState& s) {
  auto object = s.connection.lock();
  if (object == nullptr) {
    object = std::make_shared<ConnectionObject>(shared_from_this(), Origin{s.script.id, s.generation}, s.ConnectionId());
    s.connection = object;
  }
  return object;
}

std::shared_ptr<DeviceServiceObject> ModemCore::DeviceServiceOf(InterfaceState& s, ServiceState& service) {
  auto object = service.object.lock();
  if (object == nullptr) {
    object = std::make_shared<DeviceServiceObject>(shared_from_this(), Origin{s.script.id, s.generation},
                                                   service.script.id);
    service.object = object;
  }
  return object;
}

void ModemCore::Arrive(const std::u16string& interfaceId) {
  std::shared_ptr<IMbnInterface> arrived;
  std::shared_ptr<IMbnConnection> connection;
  Origin origin;
  {
    std::lock_guard lock(mutex_);
    InterfaceState* state = FindLocked(interfaceId);
    // An interface that is already present is left alone, so an extra arrival neither raises the
    // generation nor sends events.
    if (state == nullptr || state->present) return;
    state->present = true;
    ++state->generation;
    // A new arrival is a new device object: nothing of the last one carries over.
    state->interfaceObject.reset();
    state->registration.reset();
    state->radio.reset();
    state->signal.reset();
    state->sms.reset();
    state->vendor.reset();
    state->connection.reset();
    for (auto& service : state->services) service.object.reset();
    origin = Origin{interfaceId, state->generation};
    // Both objects are made after the generation was raised and the caches were cleared; made
    // earlier, they would carry the old generation and every lookup through them would fail. The
    // local pointers keep them alive through the deliveries below.
    arrived = InterfaceObjectOf(*state);
    connection = ConnectionOf(*state);
  }
  Journalize(origin, "InterfaceArrival", {}, std::nullopt, nullptr);
  // The lock is free by now, so a handler can call back into the modem from inside the event.
  hub_.Deliver<IMbnInterfaceManagerEvents>([&](IMbnInterfaceManagerEvents* sink) { sink->OnInterfaceArrival(arrived); });
  hub_.Deliver<IMbnConnectionManagerEvents>(
      [&](IMbnConnectionManagerEvents* sink) { sink->OnConnectionArrival(connection); });
  if (deviceServicesSupported_) {
    hub_.Deliver<IMbnDeviceServicesEvents>([&](IMbnDeviceServicesEvents* sink) {
      sink->OnInterfaceStateChange(interfaceId, MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_ARRIVAL);
    });
  }
  // The platform reads a new interface's state once it has announced it and reports it as a
  // ready-state change. Posted only now, so every arrival handler has returned before it comes;
  // it is dropped when the interface goes first.
  Post(0, [self = shared_from_this(), origin] {
    self->DeliverObjectEvent<IMbnInterfaceEvents, InterfaceObject>(
        origin, &ModemCore::InterfaceObjectOf,
        [](IMbnInterfaceEvents* sink, const std::shared_ptr<InterfaceObject>& object) { sink->OnReadyStateChange(object); });
  });
}

void ModemCore::Remove(const std::u16string& interfaceId) {
  std::shared_ptr<IMbnInterface> removed;
  std::shared_ptr<IMbnConnection> connection;
  Origin origin;
  {
    std::lock_guard lock(mutex_);
    InterfaceState* state = FindLocked(interfaceId);
    if (state == nullptr || !state->present) return;
    origin = Origin{interfaceId, state->generation};
    // The objects are taken while the interface is still present, so sinks receive the ones that
    // belonged to this arrival. Once present is false, lookups by Origin fail, although the
    // generation is raised only by the next Arrive.
    removed = InterfaceObjectOf(*state);
    connection = ConnectionOf(*state);
    state->present = false;
    state->traceRunning = false;
    // Makes any trace block job still waiting in the scheduler stale.
    ++state->traceRun;
    for (auto& service : state->services) service.commandOpen = service.dataOpen = false;
    // This overwrites the scripted value itself, so the interface comes back with its connection
    // deactivated, whatever state it had before.
    state->script.connection.state = MBN_ACTIVATION_STATE_DEACTIVATED;
  }
  Journalize(origin, "InterfaceRemoval", {}, std::nullopt, nullptr);
  hub_.Deliver<IMbnInterfaceManagerEvents>([&](IMbnInterfaceManagerEvents* sink) { sink->OnInterfaceRemoval(removed); });
  hub_.Deliver<IMbnConnectionManagerEvents>(
      [&](IMbnConnectionManagerEvents* sink) { sink->OnConnectionRemoval(connection); });
  if (deviceServicesSupported_) {
    hub_.Deliver<IMbnDeviceServicesEvents>([&](IMbnDeviceServicesEvents* sink) {
      sink->OnInterfaceStateChange(interfaceId, MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_REMOVAL);
    });
  }
}

// Gives a successful set command its side effects. The download-mode reboot is tested first, then
// the plain reboot, then the trace switch, and at most one applies: a command scripted as both
// reboot and trace start only reboots.
void ModemCore::AfterSetCommand(const Origin& origin, const std::u16string& serviceId, ULONG cid, const Bytes& payload,
                                HRESULT status) {
  if (FAILED(status)) return;
  std::unique_lock lock(mutex_);
  InterfaceState* state = FindLocked(origin);
  if (state == nullptr) return;
  // This refers into the guarded state, so it must not be read after the unlock in the branch
  // below.
  const auto& reboot = state->script.reboot;
  if (mbim::SameUuid(reboot.service, serviceId) && cid == reboot.cid && reboot.downloadMode) {
    // A reboot in download mode starts the boot loader again: the port stays, the entry is new.
    // Sessions do not survive it, as they do not survive any reboot.
    state->downloadMode = true;
    for (auto& service : state->services) service.commandOpen = service.dataOpen = false;
    // Released before the file work, and needed before Journalize so that the journal write does
    // not hold up other calls.
    lock.unlock();
    std::error_code ignored;
    std::filesystem::create_directories(DownloadPortFile().parent_path(), ignored);
    // Never through a link, and without blocking: a FIFO under the port's name must not hold the modem.
    const int port = ::open(DownloadPortFile().c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only the file's existence matters here, so it is closed at once. The journal entry is
    // written whether or not the open succeeded.
    if (port >= 0) ::close(port);
    Journalize(origin, "DownloadModeEnter", {}, std::nullopt, nullptr);
    return;
  }
  if (mbim::SameUuid(reboot.service, serviceId) && cid == reboot.cid) {
    const int removeMs = reboot.removeMs;
    // The arrival delay counts from the removal: removeMs 300 and arriveMs 1000 give a removal
    // after 300 ms and an arrival after 1300 ms.
    const int arriveMs = removeMs + reboot.arriveMs;
    Post(removeMs, [self = shared_from_this(), id = origin.interfaceId] { self->Remove(id); });
    Post(arriveMs, [self = shared_from_this(), id = origin.interfaceId] { self->Arrive(id); });
    return;
  }
  const auto& trace = state->script.trace;
  if (!trace || !mbim::SameUuid(trace->service, serviceId) || cid != trace->startCid) return;
  // Raised on both start and stop, so a second start ends the earlier chain of blocks instead of
  // running beside it.
  ++state->traceRun;
  // Any non-zero byte starts the stream; an empty or all-zero payload stops it.
  state->traceRunning = std::any_of(payload.begin(), payload.end(), [](BYTE b) { return b != 0; });
  if (state->traceRunning) {
    Post(trace->intervalMs, [self = shared_from_this(), origin, run = state->traceRun] {
      self->DeliverTraceBlock(origin, run, 0);
    });
  }
}

// Sends one block and schedules the next. The chain ends when the interface goes or arrives again,
// when a newer run replaces this one, when tracing stops, or when the total is reached. The hub is
// called only after the lock is released.
void ModemCore::DeliverTraceBlock(const Origin& origin, std::uint64_t run, int sequence) {
  scenario::TraceScript trace;
  std::shared_ptr<DeviceServiceObject> service;
  std::shared_ptr<VendorSpecificObject> vendor;
  bool deliver = false;
  {
    std::lock_guard lock(mutex_);
    InterfaceState* state = FindLocked(origin);
    if (state == nullptr || state->traceRun != run || !state->traceRunning || !state->script.trace) return;
    trace = *state->script.trace;
    // Sequences start at 0, so a total of 3 sends blocks 0, 1 and 2 and stops when called with 3.
    // A total of zero or less sets no limit.
    if (trace.total > 0 && sequence >= trace.total) {
      state->traceRunning = false;
      return;
    }
    ServiceState* traceService = state->FindService(trace.service);
    if (trace.delivery == scenario::TraceScript::kVendorEvent) {
      vendor = VendorOf(*state);
      deliver = true;
    } else if (traceService != nullptr) {
      service = DeviceServiceOf(*state, *traceService);
      // Read data flows on the data session only; the device drops what nobody reads.
      deliver = trace.delivery == scenario::TraceScript::kEventNotification || traceService->dataOpen;
    }
    // Posted before delivery, so the time a sink takes is not added to the interval. It is posted
    // even when this block is dropped: a reader that opens the data session late may see block 5
    // first.
    Post(trace.intervalMs, [self = shared_from_this(), origin, run, next = sequence + 1] {
      self->DeliverTraceBlock(origin, run, next);
    });
  }
  if (!deliver) return;
  // The fill value is the low byte of the sequence and repeats every 256 blocks. The first four
  // bytes hold the sequence itself, lowest byte first: block 258 starts 02 01 00 00 and continues
  // with 02.
  Bytes block(trace.blockBytes, static_cast<BYTE>(sequence));
  for (int i = 0; i < 4; ++i) block[i] = static_cast<BYTE>(static_cast<std::uint32_t>(sequence) >> (8 * i));
  switch (trace.delivery) {
    case scenario::TraceScript::kReadData:
      hub_.Deliver<IMbnDeviceServicesEvents>([&](IMbnDeviceServicesEvents* sink) { sink->OnReadData(service, &block); });
      break;
    case scenario::TraceScript::kEventNotification:
      hub_.Deliver<IMbnDeviceServicesEvents>(
          [&](IMbnDeviceServicesEvents* sink) { sink->OnEventNotification(service, trace.eventId, &block); });
      break;
    case scenario::TraceScript::kVendorEvent:
      hub_.Deliver<IMbnVendorSpecificEvents>(
          [&](IMbnVendorSpecificEvents* sink) { sink->OnEventNotification(vendor, &block); });
      break;
  }
}

// Collects the affected interfaces under the lock, then does the file work, journal entries and
// posts from the copies. An empty result leaves the port file untouched.
std::vector<std::u16string> ModemCore::ResetFromDownloadMode(const std::u16string& firmwareInfo) {
  struct Reset {
    Origin origin;
    scenario::RebootScript reboot;
  };
  std::vector<Reset> resets;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, state] : interfaces_) {
      if (!state.present || !state.downloadMode) continue;
      // Cleared at once rather than at removal, so a second reset called before the removal does
      // not schedule another reboot.
      state.downloadMode = false;
      // The new text goes into the live state immediately, so it is already in place before the
      // interface is removed and stays there when it returns.
      if (!firmwareInfo.empty()) state.script.caps.firmwareInfo = firmwareInfo;
      resets.push_back(Reset{Origin{id, state.generation}, state.script.reboot});
    }
  }
  std::vector<std::u16string> ids;
  if (resets.empty()) return ids;
  std::error_code ignored;
  std::filesystem::remove(DownloadPortFile(), ignored);
  const std::string text = platform::text::Utf16ToUtf8(firmwareInfo);
  // The journal payload is the firmware text as UTF-8; for an empty text it is an empty buffer,
  // not a null one.
  const Bytes flashed(text.begin(), text.end());
  for (const Reset& reset : resets) {
    Journalize(reset.origin, "DownloadModeLeave", {}, std::nullopt, &flashed);
    const int removeMs = reset.reboot.removeMs;
    Post(removeMs, [self = shared_from_this(), id = reset.origin.interfaceId] { self->Remove(id); });
    // Timed like a plain reboot: removeMs 200 and arriveMs 500 bring the interface back 700 ms
    // from now. The returned ids therefore name interfaces whose removal is still to come.
    Post(removeMs + reset.reboot.arriveMs, [self = shared_from_this(), id = reset.origin.interfaceId] { self->Arrive(id); });
    ids.push_back(reset.origin.interfaceId);
  }
  return ids;
}

}  // namespace mbn::backend
