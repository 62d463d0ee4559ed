// The client calls: database work is done here, running-state work is asked of the manager.
#include <string>

#include "platform/registry/registry.h"
#include "platform/service/line_channel.h"
#include "platform/service/manager_link.h"
#include "platform/service/service.h"
#include "platform/service/service_database.h"
#include "platform/text/codec.h"

// What an SC_HANDLE points to, for manager and service handles alike; isManager tells them apart,
// and each call tests it before using the rest. The open and create calls allocate it, and
// CloseServiceHandle frees it.
struct SC_HANDLE__ {
  bool isManager = false;
  // The rights exactly as the caller asked for them. Opening refuses none; each later call tests
  // the bits it needs.
  DWORD access = 0;
  std::u16string serviceName;  // as registered
};

namespace platform::service {
namespace {

// Ends in a backslash so a service name can be appended directly. Names reaching it must be
// non-empty and free of backslashes, or DeleteService would remove a wider tree than one service's
// key.
constexpr char16_t kServicesKey[] = u"System\\CurrentControlSet\\Services\\";

bool Fail(DWORD code) {
  error::SetLastError(code);
  return false;
}

SC_HANDLE FailHandle(DWORD code) {
  error::SetLastError(code);
  return nullptr;
}

// A service handle carrying `right`, else the last error set and false.
bool CheckService(SC_HANDLE handle, DWORD right) {
  if (handle == nullptr || handle->isManager) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  // Every bit of the right must be held, not just one. A handle opened with SERVICE_QUERY_STATUS
  // (0x0004) asked for SERVICE_STOP (0x0020) gives 0 here and is denied.
  if ((handle->access & right) != right) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  return true;
}

// Reads "ok"/"error <code>" and, from `statusAt`, a status when one follows.
bool ReadReply(const std::vector<std::string>& reply, SERVICE_STATUS* status) {
  // The status fields start at index 1 after "ok" but at index 2 after "error", because the code
  // sits between them.
  if (reply[0] == "ok") {
    if (status != nullptr) {
      ReadStatus(reply, 1, status);
    }
    error::SetLastError(ERROR_SUCCESS);
    return true;
  }
  // A refusal may carry a status too, so the caller's structure can be filled although the call
  // returns false.
  if (status != nullptr) {
    ReadStatus(reply, 2, status);
  }
  return Fail(reply.size() > 1 ? ParseNumber(reply[1]) : ERROR_GEN_FAILURE);
}

std::string Utf8(std::u16string_view text) { return text::Utf16ToUtf8(text); }

}  // namespace

SC_HANDLE OpenSCManager(const char16_t* machineName, const char16_t* databaseName, DWORD desiredAccess) {
  // An empty string counts as null here; a non-empty machine or database name is refused.
  if ((machineName != nullptr && *machineName != 0) || (databaseName != nullptr && *databaseName != 0)) {
    return FailHandle(ERROR_INVALID_NAME);
  }
  auto* handle = new SC_HANDLE__;
  handle->isManager = true;
  handle->access = desiredAccess;
  return handle;
}

// Checks the handle, its right, the name and the parameters in that order, so the first failing
// check decides the last error. Nothing is stored until all have passed.
SC_HANDLE CreateService(SC_HANDLE manager, const char16_t* serviceName, const char16_t* displayName,
                        DWORD desiredAccess, DWORD serviceType, DWORD startType, DWORD errorControl,
                        const char16_t* binaryPathName, const char16_t* loadOrderGroup, DWORD* tagId,
                        const char16_t* dependencies, const char16_t* serviceStartName,
                        const char16_t* password) {
  if (manager == nullptr || !manager->isManager) {
    return FailHandle(ERROR_INVALID_HANDLE);
  }
  if ((manager->access & SC_MANAGER_CREATE_SERVICE) == 0) {
    return FailHandle(ERROR_ACCESS_DENIED);
  }
  if (serviceName == nullptr || !database::IsValidName(serviceName)) {
    return FailHandle(ERROR_INVALID_NAME);
  }
  // The start type must be 2, 3 or 4: automatic, on demand or disabled. A value of 1 or 5 fails
  // the range test.
  if (binaryPathName == nullptr || *binaryPathName == 0 || loadOrderGroup != nullptr || tagId != nullptr ||
      dependencies != nullptr || serviceStartName != nullptr || password != nullptr ||
      serviceType != SERVICE_WIN32_OWN_PROCESS || startType < SERVICE_AUTO_START || startType > SERVICE_DISABLED) {
    return FailHandle(ERROR_INVALID_PARAMETER);
  }
  ServiceConfig config;
  config.name = serviceName;
  config.displayName = displayName != nullptr ? displayName : serviceName;
  config.commandLine = binaryPathName;
  config.serviceType = serviceType;
  config.startType = startType;
  config.errorControl = errorControl;
  // The record is written before the registry key, so a name already taken fails here and leaves
  // the existing service's key untouched.
  if (const DWORD result = database::Create(config); result != ERROR_SUCCESS) {
    return FailHandle(result);
  }
  // The service's key, where the registry keeps what the database does not (its description).
  HKEY key = nullptr;
  // The key is secondary: if it cannot be created, the call still succeeds, since opening and
  // querying a service read the database record.
  if (registry::RegCreateKeyEx(HKEY_LOCAL_MACHINE, std::u16string(kServicesKey) + config.name, 0, KEY_ALL_ACCESS,
                               &key, nullptr) == ERROR_SUCCESS) {
    registry::SetStringValue(key, u"DisplayName", config.displayName);
    registry::SetStringValue(key, u"ImagePath", config.commandLine);
    registry::SetDwordValue(key, u"Start", startType);
    registry::RegCloseKey(key);
  }
  auto* handle = new SC_HANDLE__;
  handle->access = desiredAccess;
  handle->serviceName = config.name;
  error::SetLastError(ERROR_SUCCESS);
  return handle;
}

// Works from the database alone and does not ask the manager, so a service can be opened whether
// or not it is running.
SC_HANDLE OpenService(SC_HANDLE manager, const char16_t* serviceName, DWORD desiredAccess) {
  if (manager == nullptr || !manager->isManager) {
    return FailHandle(ERROR_INVALID_HANDLE);
  }
  if (serviceName == nullptr || !database::IsValidName(serviceName)) {
    return FailHandle(ERROR_INVALID_NAME);
  }
  const std::optional<ServiceConfig> config = database::Find(serviceName);
  if (!config) {
    return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
  }
  auto* handle = new SC_HANDLE__;
  handle->access = desiredAccess;
  // Takes the spelling from the record, not from the argument. Opening "SPOOLER" when "Spooler" is
  // registered stores "Spooler", which is then used for manager requests and the registry key.
  handle->serviceName = config->name;
  error::SetLastError(ERROR_SUCCESS);
  return handle;
}

bool CloseServiceHandle(SC_HANDLE handle) {
  if (handle == nullptr) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  // Frees only the client's memory; the service and its record are unaffected. The handle must not
  // be used again.
  delete handle;
  return true;
}

// The start arguments are ignored; only the service name is sent. Without a reply from the manager
// the call returns false.
bool StartService(SC_HANDLE service, DWORD /*argc*/, const char16_t** /*argv*/) {
  if (!CheckService(service, SERVICE_START)) {
    return false;
  }
  const auto reply = AskManager({"start", Utf8(service->serviceName)});
  return reply && ReadReply(*reply, nullptr);
}

bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  if (!CheckService(service, SERVICE_QUERY_STATUS)) {
    return false;
  }
  if (status == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Without a manager nothing can be said for sure: a manager that crashed may have left its
  // services running, so this fails as the other calls do rather than report them stopped.
  const auto reply = AskManager({"status", Utf8(service->serviceName)});
  return reply && ReadReply(*reply, status);
}

// Picks the right that the control needs, then checks the handle for it, and only then asks the
// manager. Stop needs SERVICE_STOP, pause and continue share one right, and a control such as 130
// keeps the initial SERVICE_USER_DEFINED_CONTROL.
bool ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
  DWORD right = SERVICE_USER_DEFINED_CONTROL;
  switch (control) {
    case SERVICE_CONTROL_STOP:
      right = SERVICE_STOP;
      break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      right = SERVICE_PAUSE_CONTINUE;
      break;
    case SERVICE_CONTROL_INTERROGATE:
      right = SERVICE_INTERROGATE;
      break;
    default:
      // Only the manager itself sends shutdown and session changes; callers send 128 to 255.
      if (control < 128 || control > 255) {
        // Decided before the handle is looked at, so shutdown (5) gives this error even with a
        // null handle.
        return Fail(ERROR_INVALID_PARAMETER);
      }
  }
  if (!CheckService(service, right)) {
    return false;
  }
  if (status == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const auto reply = AskManager({"control", Utf8(service->serviceName), Number(control), "0", "0"});
  // An error reply also goes through ReadReply with the status, so a refused control can still
  // tell the caller the service's state.
  return reply && ReadReply(*reply, status);
}

bool DeleteService(SC_HANDLE service) {
  if (!CheckService(service, DELETE)) {
    return false;
  }
  // The record goes first because it defines whether the service exists; on failure the registry
  // key stays. The manager is not told.
  const DWORD result = database::Remove(service->serviceName);
  if (result != ERROR_SUCCESS) {
    return Fail(result);
  }
  // The service's key goes with it. The record is gone already, so the service is deleted even
  // when the key cannot be (a key left behind names no service and is not read).
  registry::RegDeleteTree(HKEY_LOCAL_MACHINE, kServicesKey + service->serviceName);
  error::SetLastError(ERROR_SUCCESS);
  return true;
}

bool QueryServiceConfig(SC_HANDLE service, ServiceConfig* config) {
  if (!CheckService(service, SERVICE_QUERY_CONFIG)) {
    return false;
  }
  // Read afresh on each call, so a handle still open after DeleteService gets
  // ERROR_SERVICE_DOES_NOT_EXIST.
  const std::optional<ServiceConfig> found = database::Find(service->serviceName);
  if (!found) {
    return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  }
  // A null config is accepted; the call then only tells whether the record can be found.
  if (config != nullptr) {
    *config = *found;
  }
  return true;
}

// Needs no handle, so no access right is checked here. The numbers travel as text fields beside
// the user name.
bool NotifySessionChange(DWORD eventType, DWORD sessionId, std::string_view user) {
  const auto reply = AskManager({"session", Number(eventType), Number(sessionId), std::string(user)});
  return reply && ReadReply(*reply, nullptr);
}

bool ShutdownManager() {
  const auto reply = AskManager({"quit"});
  return reply && ReadReply(*reply, nullptr);
}

}  // namespace platform::service
