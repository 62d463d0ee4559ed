// The service side: the control dispatcher, the handler registration and status reports.
//
// The manager starts a service's program with two channels (see kChannelVariable): on the
// control channel the manager sends start requests and controls and the dispatcher answers
// each control with the handler's result; on the status channel the service reports its
// status and the manager acknowledges it, so a report is recorded when SetServiceStatus returns.
#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/service/line_channel.h"
#include "platform/service/manager_link.h"
#include "platform/service/scm_paths.h"
#include "platform/service/service.h"
#include "platform/text/ascii_case.h"
#include "platform/text/codec.h"

struct SERVICE_STATUS_HANDLE__ {
  std::u16string name;
  LPSERVICE_MAIN_FUNCTIONW main = nullptr;
  std::atomic<LPHANDLER_FUNCTION_EX> handler{nullptr};
  std::atomic<void*> context{nullptr};
  bool stopped = false;  // under Dispatcher::statusLock
};

namespace platform::service {
namespace {

// One dispatcher per process, as the manager starts one per program.
struct Dispatcher {
  int controlFd = -1;
  int statusFd = -1;
  std::vector<std::unique_ptr<SERVICE_STATUS_HANDLE__>> services;
  std::mutex statusLock;  // one report at a time on the status channel
};

std::mutex g_dispatcherLock;
Dispatcher* g_dispatcher = nullptr;  // set while StartServiceCtrlDispatcher runs

constexpr int kAckTimeoutMs = 30000;

bool Fail(DWORD code) {
  error::SetLastError(code);
  return false;
}

bool ReadChannels(int* controlFd, int* statusFd) {
  const char* value = std::getenv(kChannelVariable);
  if (value == nullptr) {
    return false;
  }
  char* end = nullptr;
  const long control = std::strtol(value, &end, 10);
  if (end == nullptr || *end != ',') {
    return false;
  }
  const long status = std::strtol(end + 1, nullptr, 10);
  if (control < 0 || status < 0 || fcntl(static_cast<int>(control), F_GETFD) < 0 ||
      fcntl(static_cast<int>(status), F_GETFD) < 0) {
    return false;
  }
  *controlFd = static_cast<int>(control);
  *statusFd = static_cast<int>(status);
  // The programs a service starts get neither channel.
  fcntl(*controlFd, F_SETFD, FD_CLOEXEC);
  fcntl(*statusFd, F_SETFD, FD_CLOEXEC);
  return true;
}

SERVICE_STATUS_HANDLE__* FindService(Dispatcher& dispatcher, std::u16string_view name) {
  // A program of its own runs its one service whatever name the manager knows it by.
  if (dispatcher.services.size() == 1) {
    return dispatcher.services.front().get();
  }
  for (auto& service : dispatcher.services) {
    if (text::CompareNoCaseAscii(service->name, name) == 0) {
      return service.get();
    }
  }
  return nullptr;
}

// The start request: the service's main function on a thread of its own, as the manager would.
void StartServiceThread(SERVICE_STATUS_HANDLE__& service, std::vector<std::thread>& threads) {
  threads.emplace_back([&service] {
    std::u16string name = service.name;
    char16_t* argv[] = {name.data(), nullptr};
    service.main(1, argv);
  });
}

DWORD DeliverControl(Dispatcher& dispatcher, const std::vector<std::string>& fields) {
  SERVICE_STATUS_HANDLE__* service = dispatcher.services.front().get();
  const LPHANDLER_FUNCTION_EX handler = service->handler.load();
  if (handler == nullptr) {
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  }
  const DWORD control = ParseNumber(fields[1]);
  const DWORD eventType = ParseNumber(fields[2]);
  WTSSESSION_NOTIFICATION notification{sizeof(WTSSESSION_NOTIFICATION), ParseNumber(fields[3])};
  void* eventData = control == SERVICE_CONTROL_SESSIONCHANGE ? &notification : nullptr;
  return handler(control, eventType, eventData, service->context.load());
}

}  // namespace

bool StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYW* table) {
  if (table == nullptr || table[0].lpServiceName == nullptr || table[0].lpServiceProc == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  Dispatcher dispatcher;
  {
    std::lock_guard held(g_dispatcherLock);
    if (g_dispatcher != nullptr) {
      return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    }
    if (!ReadChannels(&dispatcher.controlFd, &dispatcher.statusFd)) {
      return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    }
    for (const SERVICE_TABLE_ENTRYW* entry = table; entry->lpServiceName != nullptr; ++entry) {
      auto service = std::make_unique<SERVICE_STATUS_HANDLE__>();
      service->name = entry->lpServiceName;
      service->main = entry->lpServiceProc;
      dispatcher.services.push_back(std::move(service));
    }
    g_dispatcher = &dispatcher;
  }
  std::vector<std::thread> threads;
  bool connected = WriteFields(dispatcher.controlFd, {"hello", text::Utf16ToUtf8(dispatcher.services[0]->name)});
  LineReader reader(dispatcher.controlFd);
  while (connected) {
    const std::optional<std::vector<std::string>> request = reader.Read(-1);
    if (!request) {
      break;  // every service stopped (the read side was shut) or the manager went away
    }
    const std::vector<std::string>& fields = *request;
    if (fields[0] == "start" && fields.size() >= 2) {
      if (SERVICE_STATUS_HANDLE__* service = FindService(dispatcher, text::Utf8ToUtf16(fields[1]))) {
        StartServiceThread(*service, threads);
      }
    } else if (fields[0] == "control" && fields.size() >= 4) {
      const DWORD result = DeliverControl(dispatcher, fields);
      connected = WriteFields(dispatcher.controlFd, {"result", Number(result)});
    }
  }
  bool allStopped = true;
  {
    std::lock_guard held(dispatcher.statusLock);
    for (const auto& service : dispatcher.services) {
      allStopped = allStopped && service->stopped;
    }
  }
  for (std::thread& thread : threads) {
    // A service that has not stopped when its manager is gone may be blocked for good.
    if (allStopped) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  {
    std::lock_guard held(g_dispatcherLock);
    g_dispatcher = nullptr;
  }
  return allStopped ? true : Fail(RPC_S_SERVER_UNAVAILABLE);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerEx(const char16_t* serviceName, LPHANDLER_FUNCTION_EX handler,
                                                   void* context) {
  std::lock_guard held(g_dispatcherLock);
  if (g_dispatcher == nullptr) {
    error::SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return nullptr;
  }
  if (serviceName == nullptr || handler == nullptr) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SERVICE_STATUS_HANDLE__* service = FindService(*g_dispatcher, serviceName);
  if (service == nullptr) {
    error::SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  service->context = context;
  service->handler = handler;
  return service;
}

bool SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status) {
  if (handle == nullptr) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  if (status == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard dispatcherHeld(g_dispatcherLock);
  if (g_dispatcher == nullptr) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  Dispatcher& dispatcher = *g_dispatcher;
  std::lock_guard held(dispatcher.statusLock);
  std::vector<std::string> fields = {"status", text::Utf16ToUtf8(handle->name)};
  AppendStatus(fields, *status);
  if (!WriteFields(dispatcher.statusFd, fields)) {
    return Fail(RPC_S_SERVER_UNAVAILABLE);
  }
  LineReader reader(dispatcher.statusFd);
  const auto ack = reader.Read(kAckTimeoutMs);
  if (!ack || (*ack)[0] != "ack") {
    return Fail(RPC_S_SERVER_UNAVAILABLE);
  }
  if (status->dwCurrentState == SERVICE_STOPPED) {
    handle->stopped = true;
    bool allStopped = true;
    for (const auto& service : dispatcher.services) {
      allStopped = allStopped && service->stopped;
    }
    if (allStopped) {
      // Ends the dispatcher's wait for requests once the control under way is answered.
      shutdown(dispatcher.controlFd, SHUT_RD);
    }
  }
  error::SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace platform::service
