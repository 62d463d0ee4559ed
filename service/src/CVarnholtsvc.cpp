/*
 * Runs the program as a Windows service that starts its companion application for the user at the
 * console. The dispatcher calls ServiceMain, which registers the control handler and then reports
 * start-pending, launches the application if a user is active, and reports running. From then on
 * work arrives through the control handler, as stop requests and session changes. These callbacks
 * are static and find their object through m_Instance, so it must exist before the dispatcher
 * starts. The explicit mode is the other side of this: it asks the service manager to start the
 * installed service and polls its state.
 */
#include "CVarnholtsvc.h"

#include <string>

#include "Mendrake/Parvell.h"
#include "ServiceLog.h"
#include "platform/error/last_error.h"
#include "platform/kernel_object.h"
#include "platform/scope_exit.h"
#include "platform/scoped_handle.h"
#include "platform/service/sessions.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace Korvo::Ostrand::Varnholtapp {
namespace {

constexpr int kServiceNameId = 120;
constexpr std::size_t kMaxPath = 260;
constexpr std::size_t kMaxErrorText = 127;
constexpr DWORD kNoData = 232;  // ERROR_NO_DATA: nobody to handle the control
constexpr DWORD kStartupInfoSize = 68;  // the start-up record's size where the service was built

std::string Narrow(const std::u16string& text) { return platform::text::Utf16ToUtf8(text); }

}  // namespace

CVarnholtsvc* CVarnholtsvc::m_Instance = nullptr;

CVarnholtsvc::CVarnholtsvc() : m_ServiceName(Parvell::GetResourceString(kServiceNameId)) {
  m_Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  m_Status.dwCurrentState = SERVICE_START_PENDING;
  // Without the session-change bit the manager would not deliver logon and logoff events, and the
  // application would be launched at service start only.
  m_Status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;
  m_Status.dwWin32ExitCode = 0;
  m_Status.dwServiceSpecificExitCode = 0;
  m_Status.dwCheckPoint = 1;
  m_Status.dwWaitHint = 0;
}

bool CVarnholtsvc::CreateInstance() {
  if (m_Instance == nullptr) {
    m_Instance = new CVarnholtsvc;
  }
  return m_Instance != nullptr;
}

void CVarnholtsvc::DeleteInstance() {
  delete m_Instance;
  m_Instance = nullptr;
}

bool CVarnholtsvc::CreateAndStart(int mode, const ServiceWaits& waits) {
  if (!CreateInstance()) {
    return false;
  }
  bool started = false;
  if (mode == kFromSCM) {
    started = m_Instance->StartFromSCM();
  } else if (mode == kExplicit) {
    started = m_Instance->ExplicitStart(waits);
  }
  // Frees an instance made by an earlier CreateInstance as well, so no pointer to it may be used
  // after a false result. After a success the instance stays until DeleteInstance.
  if (!started) {
    DeleteInstance();
  }
  return started;
}

bool CVarnholtsvc::StartFromSCM() {
  std::u16string name = static_cast<std::u16string>(m_ServiceName);
  // The table points into the local name, which therefore has to live until the dispatcher
  // returns. The null entry ends the table.
  const SERVICE_TABLE_ENTRYW table[] = {{name.data(), &CVarnholtsvc::ServiceMain}, {nullptr, nullptr}};
  // Blocks for the life of the service. It fails at once when the process was not started by the
  // service manager, for instance from a command prompt.
  if (!platform::service::StartServiceCtrlDispatcher(table)) {
    VARNHOLTSVC_LOG_ERROR("StartServiceCtrlDispatcher() failed with: 0x%08lx", platform::error::GetLastError());
    return false;
  }
  return true;
}

bool CVarnholtsvc::ExplicitStart(const ServiceWaits& waits) {
  namespace svc = platform::service;
  SC_HANDLE manager = svc::OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) {
    VARNHOLTSVC_LOG_ERROR("OpenSCManager failed with: 0x%08lx", platform::error::GetLastError());
    return false;
  }
  const std::u16string name = static_cast<std::u16string>(m_ServiceName);
  SC_HANDLE service = svc::OpenService(manager, name.c_str(), SERVICE_ALL_ACCESS);
  if (service == nullptr) {
    VARNHOLTSVC_LOG_ERROR("OpenService failed with: 0x%08lx", platform::error::GetLastError());
    svc::CloseServiceHandle(manager);
    return false;
  }
  bool running = false;
  if (!svc::StartService(service, 0, nullptr)) {
    VARNHOLTSVC_LOG_ERROR("StartService failed with: 0x%08lx", platform::error::GetLastError());
  } else {
    // Bounded, and over at once when the service stops instead of running.
    const std::uint64_t start = waits.nowMs();
    SERVICE_STATUS status{};
    // The state is examined before the time limit, so a service found running just as the time
    // runs out still counts as started. With the default values the loop sleeps 100 ms at a time
    // for up to 30000 ms.
    for (;;) {
      if (!svc::QueryServiceStatus(service, &status)) {
        VARNHOLTSVC_LOG_ERROR("QueryServiceStatus() failed with: 0x%08lx", platform::error::GetLastError());
        break;
      }
      if (status.dwCurrentState == SERVICE_RUNNING) {
        running = true;
        break;
      }
      // A successful StartService puts the service in start-pending, so stopped means here that it
      // has already ended again and further waiting is pointless.
      if (status.dwCurrentState == SERVICE_STOPPED) {
        VARNHOLTSVC_LOG_ERROR("The service stopped while starting, exit code: %d", status.dwWin32ExitCode);
        break;
      }
      if (waits.nowMs() - start >= waits.limitMs) {
        VARNHOLTSVC_LOG_ERROR("The service did not report running within %d ms", waits.limitMs);
        break;
      }
      waits.sleepMs(waits.pollMs);
    }
  }
  // Closing the handles does not affect the service, which keeps running.
  svc::CloseServiceHandle(service);
  svc::CloseServiceHandle(manager);
  return running;
}

// Returns as soon as the startup work is done; the service lives on through its control handler.
// Without an instance or a status handle nothing can be reported to the manager, so both cases
// only log and return.
void CVarnholtsvc::ServiceMain(DWORD /*argc*/, char16_t** /*argv*/) {
  if (m_Instance == nullptr) {
    VARNHOLTSVC_LOG_ERROR("m_Instance is NULL!");
    return;
  }
  const std::u16string name = static_cast<std::u16string>(m_Instance->m_ServiceName);
  // The handle must be stored before the startup tasks run, because SetStatus reports through it.
  m_Instance->m_StatusHandle =
      platform::service::RegisterServiceCtrlHandlerEx(name.c_str(), &CVarnholtsvc::ServiceCtrlHandler, nullptr);
  if (m_Instance->m_StatusHandle == nullptr) {
    VARNHOLTSVC_LOG_ERROR("RegisterServiceCtrlHandler() failed with: 0x%08lx", platform::error::GetLastError());
    return;
  }
  m_Instance->PerformStartupTasks();
}

// Reports running even when nobody is logged on or the launch failed, since a later logon or
// console connect triggers another launch. If the first report fails, nothing is launched.
void CVarnholtsvc::PerformStartupTasks() {
  if (!SetStatus(SERVICE_START_PENDING)) {
    return;
  }
  if (IsAnyUserLoggedOn()) {
    LaunchProcessAsUser();
  } else {
    VARNHOLTSVC_LOG_TRACE("IsAnyUserLoggedOn() returned false");
  }
  SetStatus(SERVICE_RUNNING);
}

// Records the state and reports it to the manager. Pending states take the next checkpoint number,
// while running and stopped report 0. A normal life gives 1 for start-pending, 0 for running, 2
// for stop-pending and 0 for stopped.
bool CVarnholtsvc::SetStatus(DWORD state) {
  m_Status.dwCurrentState = state;
  m_Status.dwWin32ExitCode = 0;
  m_Status.dwWaitHint = 0;
  if (state == SERVICE_RUNNING || state == SERVICE_STOPPED) {
    m_Status.dwCheckPoint = 0;
  } else {
    m_Status.dwCheckPoint = static_cast<DWORD>(m_CheckPoint++);
  }
  VARNHOLTSVC_LOG_TRACE("Current State: %d, Checkpoint: %d", m_Status.dwCurrentState, m_Status.dwCheckPoint);
  if (!platform::service::SetServiceStatus(m_StatusHandle, &m_Status)) {
    VARNHOLTSVC_LOG_ERROR("SetServiceStatus failed with: 0x%08lx", platform::error::GetLastError());
    return false;
  }
  return true;
}

// Both reports follow each other directly, as there is no work to wind down in between. Stopped is
// not reported when the stop-pending report failed.
void CVarnholtsvc::Stop() {
  if (SetStatus(SERVICE_STOP_PENDING)) {
    SetStatus(SERVICE_STOPPED);
  }
}

DWORD CVarnholtsvc::ServiceCtrlHandler(DWORD control, DWORD eventType, void* /*eventData*/, void* /*context*/) {
  VARNHOLTSVC_LOG_TRACE("Control Code: %d, Event Type: %d", control, eventType);
  if (m_Instance == nullptr) {
    VARNHOLTSVC_LOG_ERROR("m_Instance is NULL!");
    return kNoData;
  }
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      m_Instance->Stop();
      return ERROR_SUCCESS;
    // The manager already holds the last reported status, so there is nothing new to send.
    case SERVICE_CONTROL_INTERROGATE:
      return ERROR_SUCCESS;
    case SERVICE_CONTROL_SESSIONCHANGE:
      // The event data, which names the session, is ignored: the launch looks up the console
      // session itself.
      if (eventType == WTS_CONSOLE_CONNECT || eventType == WTS_SESSION_LOGON) {
        LaunchProcessAsUser();
      } else if (eventType == WTS_CONSOLE_DISCONNECT || eventType == WTS_SESSION_LOGOFF) {
        CheckForVarnholtapp();
      }
      return ERROR_CALL_NOT_IMPLEMENTED;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

bool CVarnholtsvc::IsAnyUserLoggedOn() {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  if (!platform::service::WTSEnumerateSessions(nullptr, 0, 1, &sessions, &count)) {
    VARNHOLTSVC_LOG_ERROR("WTSEnumerateSessions() failed with: 0x%08lx", platform::error::GetLastError());
    return false;
  }
  bool found = false;
  for (DWORD i = 0; i < count; ++i) {
    VARNHOLTSVC_LOG_TRACE("Session ID: %d, Session State: %d", sessions[i].SessionId, sessions[i].State);
    // Session 0 belongs to the services and is no user's desktop, so it does not count even when
    // active.
    if (sessions[i].SessionId != 0 && sessions[i].State == WTSActive) {
      found = true;
      break;
    }
  }
  // Frees the list that the enumeration allocated. The loop leaves by break, not by return, so
  // that this line is reached.
  platform::service::WTSFreeMemory(sessions);
  return found;
}

// Goes from the console session to its user's token, from there to a primary token and an
// environment block, and finally to the process. Each step needs the one before, so the first
// failure is logged and ends the launch.
void CVarnholtsvc::LaunchProcessAsUser() {
  namespace svc = platform::service;
  const DWORD session = svc::WTSGetActiveConsoleSessionId();
  platform::ScopedHandle userToken;
  if (!svc::WTSQueryUserToken(session, userToken.put())) {
    VARNHOLTSVC_LOG_ERROR("WTSQueryUserToken() failed with: 0x%08lx", platform::error::GetLastError());
    return;
  }
  platform::ScopedHandle primaryToken;
  // A new process needs a primary token, so the user's token is duplicated as one. Both are closed
  // by their ScopedHandle on every way out.
  if (!svc::DuplicateTokenEx(userToken.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary,
                             primaryToken.put())) {
    VARNHOLTSVC_LOG_ERROR("DuplicateTokenEx() failed with: 0x%08lx", platform::error::GetLastError());
    return;
  }
  void* environment = nullptr;
  // Passing false leaves the service's own variables out, so the application sees only the user's
  // environment. The block is Unicode, which CREATE_UNICODE_ENVIRONMENT has to announce below.
  if (!svc::CreateEnvironmentBlock(&environment, primaryToken.get(), false)) {
    VARNHOLTSVC_LOG_ERROR("CreateEnvironmentBlock() failed with: 0x%08lx", platform::error::GetLastError());
    return;
  }
  const platform::ScopeExit destroyEnvironment([environment] { svc::DestroyEnvironmentBlock(environment); });
  // No separate program name is passed, so the first word of this line selects the program, and
  // the quotes keep a folder with spaces in one piece. The string is not const because the call
  // takes a writable buffer.
  std::u16string commandLine = u"\"" + static_cast<std::u16string>(GetPathToVarnholtapp()) + u"\" --hide";
  VARNHOLTSVC_LOG_TRACE("Varnholtapp command-line: %s", Narrow(commandLine).c_str());
  STARTUPINFOW startup{};
  startup.cb = kStartupInfoSize;
  PROCESS_INFORMATION process{};
  if (svc::CreateProcessAsUser(primaryToken.get(), nullptr, commandLine.data(), nullptr, nullptr, false,
                               CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS, environment, nullptr, &startup,
                               &process)) {
    // Closing the handles does not end the application; the service neither waits for it nor keeps
    // track of it.
    platform::CloseHandle(process.hProcess);
    platform::CloseHandle(process.hThread);
  } else {
    VARNHOLTSVC_LOG_ERROR("CreateProcessAsUser() failed with: 0x%08lx", platform::error::GetLastError());
  }
}

CTString CVarnholtsvc::GetPathToVarnholtapp() {
  const std::u16string program = GetModuleFileName();
  // The limit of 260 includes a terminating null, so the longest accepted path has 259 characters.
  if (program.empty() || program.size() >= kMaxPath) {
    VARNHOLTSVC_LOG_ERROR("GetModuleFileName() failed with: 0x%08lx",
                          program.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
    return CTString();
  }
  // Drive and folder of the service program, then the application's file name.
  const std::size_t separator = program.find_last_of(u"\\/");
  // The separator is kept: "C:\Apps\Varnholtsvc.exe" has its last one at index 7, so the first 8
  // characters, "C:\Apps\", remain. Without a separator the folder is empty and the result is the
  // bare file name.
  const std::u16string folder = separator == std::u16string::npos ? u"" : program.substr(0, separator + 1);
  return CTString(folder + u"Varnholtapp" + u".exe");
}

// Signals the firmware event after a console disconnect or a logoff. A failure is only logged, so
// the control handler carries on.
void CVarnholtsvc::CheckForVarnholtapp() {
  const platform::ScopedHandle event(Parvell::GetFirmwareEvent());
  // A missing event skips SetEvent and counts as not set.
  const bool set = event && platform::sync::SetEvent(event.get());
  // Read before the trace call, which could overwrite the last error.
  const DWORD error = platform::error::GetLastError();
  VARNHOLTSVC_LOG_TRACE("after SetEvent - ret = %s", set ? "TRUE" : "FALSE");
  if (!set) {
    std::string text = "Error code " + std::to_string(error) + ": " + platform::error::MessageTextUtf8(error);
    if (text.size() > kMaxErrorText) {
      text.resize(kMaxErrorText);
    }
    VARNHOLTSVC_LOG_TRACE("%s", text.c_str());
  }
}

}  // namespace Korvo::Ostrand::Varnholtapp
