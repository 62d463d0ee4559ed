// Device services (command and data sessions, commands) and the vendor-specific operation.
#include <algorithm>

#include "platform/mbn/backend/mbim_responder.h"
#include "platform/mbn/backend/object_events.h"
#include "platform/mbn/mbim/status.h"

namespace mbn::backend {
namespace {

// A command on a service whose command session is not open (ERROR_INVALID_HANDLE_STATE).
constexpr HRESULT kSessionNotOpen = static_cast<HRESULT>(0x80070649u);

using ServiceCompletion = HRESULT (IMbnDeviceServicesEvents::*)(const std::shared_ptr<IMbnDeviceService>&, HRESULT,
                                                                ULONG);

// Delivers one device-services event about the service, if the interface is still there.
void DeliverServiceEvent(const std::shared_ptr<ModemCore>& core, const Origin& origin, const std::u16string& serviceId,
                         const std::function<void(IMbnDeviceServicesEvents*, const std::shared_ptr<IMbnDeviceService>&)>&
                             call) {
  // The object is fetched inside Read but the sinks are called after Read has returned, so client
  // code does not run in the middle of a state access.
  std::shared_ptr<IMbnDeviceService> service;
  core->Read(origin, [&](InterfaceState& s) {
    if (ServiceState* found = s.FindService(serviceId)) service = core->DeviceServiceOf(s, *found);
    return S_OK;
  });
  // Still null when Read did not run the callback or the interface has no such service; the event
  // is then dropped without telling the caller.
  if (service == nullptr) return;
  core->hub().Deliver<IMbnDeviceServicesEvents>([&](IMbnDeviceServicesEvents* sink) { call(sink, service); });
}

// An operation the scenario does not mention gets a default OpScript, so callers need no separate
// case for it.
scenario::OpScript ServiceOp(const ServiceState& service, const std::string& operation) {
  auto it = service.script.ops.find(operation);
  return it == service.script.ops.end() ? scenario::OpScript{} : it->second;
}

// A request turned down before it reaches the modem: no script, no completion.
Plan Refused(HRESULT result) {
  Plan plan;
  plan.result = result;
  return plan;
}

// Whether one of the service's sessions (`open` names which) is open.
HRESULT ReadSessionOpen(const std::shared_ptr<ModemCore>& core, const Origin& origin, const std::u16string& serviceId,
                        bool ServiceState::*open, BOOL* value) {
  // Checked before the core is asked, so a null pointer gives E_POINTER even when the interface is
  // gone.
  if (value == nullptr) return E_POINTER;
  return core->Read(origin, [&](InterfaceState& s) {
    ServiceState* service = s.FindService(serviceId);
    if (service == nullptr) return E_MBN_NOT_FOUND;
    *value = service->*open ? 1 : 0;
    return S_OK;
  });
}

}  // namespace

HRESULT DeviceServiceObject::get_InterfaceID(std::u16string* interfaceID) {
  if (interfaceID == nullptr) return E_POINTER;
  *interfaceID = origin_.interfaceId;
  return S_OK;
}

HRESULT DeviceServiceObject::get_DeviceServiceID(std::u16string* deviceServiceID) {
  if (deviceServiceID == nullptr) return E_POINTER;
  *deviceServiceID = serviceId_;
  return S_OK;
}

HRESULT DeviceServiceObject::get_IsCommandSessionOpen(BOOL* value) {
  return ReadSessionOpen(core_, origin_, serviceId_, &ServiceState::commandOpen, value);
}

HRESULT DeviceServiceObject::get_IsDataSessionOpen(BOOL* value) {
  return ReadSessionOpen(core_, origin_, serviceId_, &ServiceState::dataOpen, value);
}

// Shared path of the four session operations. The request only plans the outcome; the session flag
// changes in the completion, and only when the scripted status succeeded.
HRESULT DeviceServiceObject::ChangeSession(Session session, bool open, ULONG* requestID) {
  const bool command = session == Session::kCommand;
  // With open true and kData this gives "OpenDataSession". The same text is the journal's
  // operation, the key into the service's scripted operations and the first part of the key given
  // to Answer, so changing it affects all three.
  const std::string operation = std::string(open ? "Open" : "Close") + (command ? "CommandSession" : "DataSession");
  // The planning callback captures by reference and is meant for use during this call only. The
  // completion inside it may run later and therefore captures copies.
  return core_->Request(
      origin_, Entry(operation, serviceId_),
      [&](InterfaceState& s) {
        ServiceState* service = s.FindService(serviceId_);
        if (service == nullptr) return Refused(E_MBN_NOT_FOUND);
        Plan plan;
        plan.script = ServiceOp(*service, operation);
        // The key is the operation, a colon and the service id, taken from the script and not from
        // the id the caller used, so its spelling follows the scenario.
        plan.result =
            ModemCore::Answer(s, operation + ":" + platform::text::Utf16ToUtf8(service->script.id), plan.script);
        // The four events have the same signature, so a single member pointer can stand for
        // whichever one fits the session and direction.
        ServiceCompletion method =
            command ? (open ? &IMbnDeviceServicesEvents::OnOpenCommandSessionComplete
                            : &IMbnDeviceServicesEvents::OnCloseCommandSessionComplete)
                    : (open ? &IMbnDeviceServicesEvents::OnOpenDataSessionComplete
                            : &IMbnDeviceServicesEvents::OnCloseDataSessionComplete);
        // Neither `this` nor the ServiceState pointer is captured: the object may be released and
        // the state may change before the completion runs.
        plan.complete = [core = core_, origin = origin_, serviceId = serviceId_, command, open, method,
                         status = plan.script.status](ULONG id) {
          if (SUCCEEDED(status)) {
            // The flag is set before the event goes out, so a sink that asks for the session state
            // from its handler sees the new value. A service that has vanished meanwhile is
            // skipped.
            core->Read(origin, [&](InterfaceState& state) {
              ServiceState* found = state.FindService(serviceId);
              if (found == nullptr) return S_OK;
              (command ? found->commandOpen : found->dataOpen) = open;
              // Closing the data session ends a trace that flows on it.
              if (!command && !open && state.traceRunning && state.script.trace &&
                  state.script.trace->delivery == scenario::TraceScript::kReadData &&
                  mbim::SameUuid(state.script.trace->service, serviceId)) {
                // Reached only while a trace is running, so closing the session a second time does
                // not advance the number again. If traceRun was 3 it becomes 4, and no longer
                // equals the value it had while this trace ran.
                state.traceRunning = false;
                ++state.traceRun;
              }
              return S_OK;
            });
          }
          // Sent for failures too, with the status telling them apart. Device-services events take
          // the status before the request id, the reverse of the order that Completion in
          // object_events.h uses.
          DeliverServiceEvent(core, origin, serviceId,
                              [&](IMbnDeviceServicesEvents* sink, const std::shared_ptr<IMbnDeviceService>& service) {
                                (sink->*method)(service, status, id);
                              });
        };
        return plan;
      },
      requestID);
}

HRESULT DeviceServiceObject::OpenCommandSession(ULONG* requestID) { return ChangeSession(Session::kCommand, true, requestID); }
HRESULT DeviceServiceObject::CloseCommandSession(ULONG* requestID) {
  return ChangeSession(Session::kCommand, false, requestID);
}
HRESULT DeviceServiceObject::OpenDataSession(ULONG* requestID) { return ChangeSession(Session::kData, true, requestID); }
HRESULT DeviceServiceObject::CloseDataSession(ULONG* requestID) { return ChangeSession(Session::kData, false, requestID); }

// Shared path of SetCommand and QueryCommand. It picks a scripted answer at request time and keeps
// a copy of it for the completion, so the event reports exactly what was chosen here.
HRESULT DeviceServiceObject::Command(bool set, ULONG commandID, const Bytes* data, ULONG* requestID) {
  const std::string operation = set ? "SetCommand" : "QueryCommand";
  // Copied because the completion may run after the caller's buffer is gone. Entry still gets the
  // original pointer, since it writes "-" to the journal when that is null.
  const Bytes payload = data != nullptr ? *data : Bytes{};
  return core_->Request(
      origin_, Entry(operation, serviceId_, commandID, data),
      [&](InterfaceState& s) {
        ServiceState* service = s.FindService(serviceId_);
        if (service == nullptr) return Refused(E_MBN_NOT_FOUND);
        // Tested once, when the request is made. A session closed between request and completion
        // does not stop the completion event.
        if (!service->commandOpen) return Refused(kSessionNotOpen);
        Plan plan;
        // From the most specific to the least: the command's own script, then the service's script
        // for the whole operation, then a not-supported status. For SetCommand with id 7, an entry
        // for 7 in the query table does not count; the set table is searched, then ops under
        // "SetCommand".
        const auto& table = set ? service->script.set : service->script.query;
        scenario::CommandScript command;
        if (auto it = table.find(commandID); it != table.end()) {
          command = it->second;
        } else if (auto op = service->script.ops.find(operation); op != service->script.ops.end()) {
          // Only the operation part is filled in, so the response id and response bytes keep their
          // defaults.
          command.op = op->second;
        } else {
          // This is the status passed to the completion event; the immediate result is decided
          // separately by Answer below.
          command.op.status = E_MBN_NOT_SUPPORTED_HR;  // a command the device does not know
        }
        plan.script = command.op;
        // The key also carries the command id, as in "SetCommand:<service id>:7", so a single
        // command can be told apart from others of the same service.
        plan.result = ModemCore::Answer(
            s, operation + ":" + platform::text::Utf16ToUtf8(service->script.id) + ":" + std::to_string(commandID),
            command.op);
        plan.complete = [core = core_, origin = origin_, serviceId = serviceId_, set, commandID, payload,
                         command](ULONG id) {
          DeliverServiceEvent(core, origin, serviceId,
                              [&](IMbnDeviceServicesEvents* sink, const std::shared_ptr<IMbnDeviceService>& service) {
                                if (set) {
                                  // The sink gets a pointer into the completion's own copy of the
                                  // script, so it must copy the bytes if it wants them after the
                                  // completion is gone.
                                  sink->OnSetCommandComplete(service, command.responseId, &command.response,
                                                             command.op.status, id);
                                } else {
                                  sink->OnQueryCommandComplete(service, command.responseId, &command.response,
                                                               command.op.status, id);
                                }
                              });
          // Runs after the event, so sinks hear of the completed command before any follow-up. The
          // status is passed along even if it is a failure, and queries skip this step.
          if (set) core->AfterSetCommand(origin, serviceId, commandID, payload, command.op.status);
        };
        return plan;
      },
      requestID);
}

HRESULT DeviceServiceObject::SetCommand(ULONG commandID, const Bytes* data, ULONG* requestID) {
  return Command(true, commandID, data, requestID);
}

HRESULT DeviceServiceObject::QueryCommand(ULONG commandID, const Bytes* data, ULONG* requestID) {
  return Command(false, commandID, data, requestID);
}

// Reports the command ids the service knows, worked out at request time and copied into the
// completion. No command session has to be open for it.
HRESULT DeviceServiceObject::QuerySupportedCommands(ULONG* requestID) {
  return core_->Request(
      origin_, Entry("QuerySupportedCommands", serviceId_),
      [&](InterfaceState& s) {
        ServiceState* service = s.FindService(serviceId_);
        if (service == nullptr) return Refused(E_MBN_NOT_FOUND);
        Plan plan;
        plan.script = ServiceOp(*service, "QuerySupportedCommands");
        plan.result = ModemCore::Answer(
            s, "QuerySupportedCommands:" + platform::text::Utf16ToUtf8(service->script.id), plan.script);
        std::vector<ULONG> commands;
        if (service->script.supportedCommands) {
          // A scripted list is taken as written, without sorting or removing duplicates, so a
          // scenario can report something other than what its tables hold.
          commands = *service->script.supportedCommands;
        } else {
          // A command in both tables must be listed once. With set ids 1 and 3 and query ids 1 and
          // 2, the list grows to 1, 3, 1, 2, is sorted to 1, 1, 2, 3 and ends as 1, 2, 3. The sort
          // has to come first because unique drops only adjacent repeats.
          for (const auto& [cid, script] : service->script.set) commands.push_back(cid);
          for (const auto& [cid, script] : service->script.query) commands.push_back(cid);
          std::sort(commands.begin(), commands.end());
          commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
        }
        plan.complete = [core = core_, origin = origin_, serviceId = serviceId_, commands,
                         status = plan.script.status](ULONG id) {
          DeliverServiceEvent(core, origin, serviceId,
                              [&](IMbnDeviceServicesEvents* sink, const std::shared_ptr<IMbnDeviceService>& service) {
                                // The list is passed whatever the status is, so a sink has to look
                                // at the status before relying on it.
                                sink->OnQuerySupportedCommandsComplete(service, &commands, status, id);
                              });
        };
        return plan;
      },
      requestID);
}

// ---- context ----

HRESULT DeviceServicesContextObject::EnumerateDeviceServices(std::vector<MBN_DEVICE_SERVICE>* deviceServices) {
  if (deviceServices == nullptr) return E_POINTER;
  return core_->Read(origin_, [&](InterfaceState& s) {
    scenario::OpScript script;
    // Only the immediate result matters here; the script is needed as an out parameter and then
    // dropped, since there is no completion to schedule.
    const HRESULT result = core_->Answer(s, "EnumerateDeviceServices", &script);
    if (FAILED(result)) return result;
    // Cleared only after the scripted failure has been ruled out, so a failing call does not touch
    // the caller's vector.
    deviceServices->clear();
    for (const auto& service : s.services) {
      deviceServices->push_back(MBN_DEVICE_SERVICE{service.script.id,
                                                   service.script.dataWrite ? VARIANT_TRUE : VARIANT_FALSE,
                                                   service.script.dataRead ? VARIANT_TRUE : VARIANT_FALSE});
    }
    // Returns the scripted result instead of S_OK, so a success code other than S_OK reaches the
    // caller.
    return result;
  });
}

HRESULT DeviceServicesContextObject::GetDeviceService(const std::u16string& deviceServiceID,
                                                      std::shared_ptr<IMbnDeviceService>* service) {
  if (service == nullptr) return E_POINTER;
  return core_->Read(origin_, [&](InterfaceState& s) {
    ServiceState* found = s.FindService(deviceServiceID);
    if (found == nullptr) return E_MBN_NOT_FOUND;
    *service = core_->DeviceServiceOf(s, *found);
    return S_OK;
  });
}

// ---- vendor-specific operation ----

HRESULT VendorSpecificObject::SetVendorSpecific(const Bytes& vendorSpecificData, ULONG* requestID) {
  // Decoded ahead of the request because the journal entry needs the service and command id. Bytes
  // that do not decode are still sent on; the entry then has "-" as its service and no command id.
  const auto decoded = mbim::DecodeCommand(vendorSpecificData);
  std::u16string service;
  std::optional<ULONG> cid;
  if (mbim::Ok(decoded)) {
    service = mbim::FormatUuid(std::get<mbim::Command>(decoded).service);
    cid = std::get<mbim::Command>(decoded).cid;
  }
  return core_->Request(
      origin_, Entry("SetVendorSpecific", service, cid, &vendorSpecificData),
      [&](InterfaceState& s) {
        Plan plan;
        plan.result = core_->Answer(s, "SetVendorSpecific", &plan.script);
        std::vector<scenario::ServiceScript> services;
        for (const auto& state : s.services) services.push_back(state.script);
        ResponderAnswer answer = AnswerMbim(vendorSpecificData, services);
        // The script pointer is used here and not carried into the completion, which can outlive
        // the local `services` that the answer was made from.
        if (answer.script != nullptr) {
          // The command's own timing wins over the operation's.
          plan.script.delayMs = answer.script->op.delayMs;
          // The flags combine instead of being replaced: the request completes only if both
          // scripts say so, and completes before returning if either does. An operation that
          // completes with a command that does not gives no completion.
          plan.script.completes = plan.script.completes && answer.script->op.completes;
          plan.script.beforeReturn = plan.script.beforeReturn || answer.script->op.beforeReturn;
        }
        std::optional<mbim::Command> command = answer.command;
        plan.complete = [core = core_, origin = origin_, reply = std::move(answer.reply), command](ULONG id) {
          core->DeliverObjectEvent<IMbnVendorSpecificEvents, VendorSpecificObject>(
              origin, &ModemCore::VendorOf,
              [&](IMbnVendorSpecificEvents* sink, const std::shared_ptr<VendorSpecificObject>& operation) {
                sink->OnSetVendorSpecificComplete(operation, &reply, id);
              });
          // The outcome is read back from the reply just delivered. The follow-up needs a request
          // that decoded as a set and a reply that decodes as a command done; its status is turned
          // into an HRESULT and passed on even when it is a failure, as Command does.
          const auto done = mbim::DecodeCommandDone(reply);
          if (command && command->commandType == mbim::kSet && mbim::Ok(done)) {
            core->AfterSetCommand(origin, mbim::FormatUuid(command->service), command->cid, command->information,
                                  mbim::HResultFromStatus(std::get<mbim::CommandDone>(done).status));
          }
        };
        return plan;
      },
      requestID);
}

}  // namespace mbn::backend
