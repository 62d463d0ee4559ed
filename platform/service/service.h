// The service control manager: the client calls (open, create, start, query, control, delete)
// and the service side (dispatcher, control handler, status reports).
//
// The service database lives under the stand-in root (<root>/scm/services); the running state
// is kept by the manager program (korvoscm), which starts a service's command line with a
// control channel and delivers controls to it. The database calls work without a running
// manager; StartService and ControlService need one (1722 without), and QueryServiceStatus
// reports a service stopped when no manager keeps it.
//
// Failures return null or false with the Win32 last error: 1060 no such service, 1073 it
// exists, 1056 already running, 1062 not active, 1052 control not accepted, 1061 cannot accept
// a control now, 1053 no answer in time, 5 the handle lacks the access, 1063 the program was not
// started by the manager, 123 a bad name.
#pragma once

#include <string>
#include <string_view>

#include "platform/error/last_error.h"
#include "platform/types.h"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;
struct SERVICE_STATUS_HANDLE__;
using SERVICE_STATUS_HANDLE = SERVICE_STATUS_HANDLE__*;

inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_NO_TOKEN = 1008;
inline constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
inline constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
inline constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
inline constexpr DWORD ERROR_NO_SUCH_USER = 1317;
inline constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;

// Manager access.
inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

// Service access.
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD DELETE = 0x10000;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;

// States.
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

// Controls.
inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
inline constexpr DWORD SERVICE_CONTROL_SESSIONCHANGE = 14;

// Controls a service accepts.
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x01;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x02;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x04;
inline constexpr DWORD SERVICE_ACCEPT_SESSIONCHANGE = 0x80;

// Session-change event types.
inline constexpr DWORD WTS_CONSOLE_CONNECT = 1;
inline constexpr DWORD WTS_CONSOLE_DISCONNECT = 2;
inline constexpr DWORD WTS_REMOTE_CONNECT = 3;
inline constexpr DWORD WTS_REMOTE_DISCONNECT = 4;
inline constexpr DWORD WTS_SESSION_LOGON = 5;
inline constexpr DWORD WTS_SESSION_LOGOFF = 6;
inline constexpr DWORD WTS_SESSION_LOCK = 7;
inline constexpr DWORD WTS_SESSION_UNLOCK = 8;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};

// The event data of a session-change control.
struct WTSSESSION_NOTIFICATION {
  DWORD cbSize;
  DWORD dwSessionId;
};

using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD argc, char16_t** argv);
using LPHANDLER_FUNCTION_EX = DWORD (*)(DWORD control, DWORD eventType, void* eventData, void* context);

struct SERVICE_TABLE_ENTRYW {
  char16_t* lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

// What the database keeps of a service.
struct ServiceConfig {
  std::u16string name;
  std::u16string displayName;
  std::u16string commandLine;  // Windows form, as registered
  DWORD serviceType = SERVICE_WIN32_OWN_PROCESS;
  DWORD startType = SERVICE_DEMAND_START;
  DWORD errorControl = SERVICE_ERROR_NORMAL;
};

namespace platform::service {

// --- client ---

// Machine and database must be null (this machine, the active database).
SC_HANDLE OpenSCManager(const char16_t* machineName, const char16_t* databaseName, DWORD desiredAccess);
// Registers the service and creates its registry key (System\CurrentControlSet\Services\<name>,
// machine hive), where its description is kept. Group, tag, dependencies, account and password
// must be null (own process, local system).
SC_HANDLE CreateService(SC_HANDLE manager, const char16_t* serviceName, const char16_t* displayName,
                        DWORD desiredAccess, DWORD serviceType, DWORD startType, DWORD errorControl,
                        const char16_t* binaryPathName, const char16_t* loadOrderGroup, DWORD* tagId,
                        const char16_t* dependencies, const char16_t* serviceStartName,
                        const char16_t* password);
SC_HANDLE OpenService(SC_HANDLE manager, const char16_t* serviceName, DWORD desiredAccess);
bool CloseServiceHandle(SC_HANDLE handle);

// Returns once the manager has started the program and handed the start to its dispatcher.
bool StartService(SC_HANDLE service, DWORD argc, const char16_t** argv);
bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// Delivers the control and returns the status after the handler returned; a handler's
// non-zero answer is the call's error.
bool ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
// Removes the service from the database, and its registry key; a running service keeps running
// until it stops.
bool DeleteService(SC_HANDLE service);
// The registered configuration.
bool QueryServiceConfig(SC_HANDLE service, ServiceConfig* config);

// --- service side ---

// Connects to the manager and runs the control dispatcher on the calling thread until every
// service of the table has reported stopped. 1063 when the program was not started by the manager.
bool StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYW* table);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerEx(const char16_t* serviceName, LPHANDLER_FUNCTION_EX handler,
                                                   void* context);
// Reports to the manager and returns once it has recorded the status.
bool SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status);

// --- the stand-in's own calls (the machine's events) ---

// Changes the session table as the event says (logon and console connect make the session
// active for `user`, a disconnect leaves it disconnected, a logoff ends it) and delivers the
// session-change control to every running service that accepts it; returns after all handlers
// have returned.
bool NotifySessionChange(DWORD eventType, DWORD sessionId, std::string_view user);
// Asks the manager to shut down: running services get the shutdown control first.
bool ShutdownManager();

}  // namespace platform::service
