/*
 * Registers the running program as a Windows service and removes that registration again. Both
 * operations open the service manager and then the service, keeping the two handles in members so
 * that the helpers can use them, and both give the handles back before they return. Removal brings
 * a running service to a stop first and deletes it only when that worked. Progress goes to the
 * console, while failures go to the debug log and turn the result into false. Program path, clock
 * and console come in through the setup, so a caller can replace them.
 */
#include "CVarnholtserviceInstaller.h"

#include "Mendrake/Parvell.h"
#include "ServiceLog.h"
#include "platform/error/last_error.h"
#include "platform/registry/registry.h"

namespace Korvo::Ostrand::Varnholtapp {
namespace {

constexpr int kServiceNameId = 120;
constexpr int kDisplayNameId = 121;
constexpr int kDescriptionId = 122;
// Leaves 257 characters for the path itself, because the two quotes count.
constexpr std::size_t kMaxQuotedPath = 259;  // the quoted path, quotes included
constexpr DWORD kMsPerPoint = 1000;

// Owned here. A pointer taken from GetInstance dangles after DeleteInstance, and the next
// GetInstance builds a new object.
CVarnholtserviceInstaller* g_installer = nullptr;

}  // namespace

namespace svc = platform::service;

CVarnholtserviceInstaller* CVarnholtserviceInstaller::GetInstance() {
  if (g_installer == nullptr) {
    g_installer = new CVarnholtserviceInstaller(InstallerSetup{&GetModuleFileName, RealWaits(), stdout});
  }
  return g_installer;
}

void CVarnholtserviceInstaller::DeleteInstance() {
  delete g_installer;
  g_installer = nullptr;
}

CVarnholtserviceInstaller::CVarnholtserviceInstaller(InstallerSetup setup)
    : m_Setup(std::move(setup)),
      m_ServiceName(Parvell::GetResourceString(kServiceNameId)),
      m_DisplayName(Parvell::GetResourceString(kDisplayNameId)) {}

CVarnholtserviceInstaller::~CVarnholtserviceInstaller() { CloseHandles(); }

// Sets each handle to null after closing it, so a second call, such as the destructor's after
// Install, closes nothing twice.
void CVarnholtserviceInstaller::CloseHandles() {
  if (m_Service != nullptr) {
    svc::CloseServiceHandle(m_Service);
    m_Service = nullptr;
  }
  if (m_SCManager != nullptr) {
    svc::CloseServiceHandle(m_SCManager);
    m_SCManager = nullptr;
  }
}

// The format must hold exactly one %s, which receives the name. Flushing makes an unfinished line
// such as "Stopping ..." visible while the wait goes on.
void CVarnholtserviceInstaller::Print(const char* format, const CTString& name) {
  CTString copy(name);
  std::fprintf(m_Setup.console, format, static_cast<const char*>(copy));
  std::fflush(m_Setup.console);
}

bool CVarnholtserviceInstaller::Install() {
  const std::u16string program = m_Setup.modulePath();
  if (program.empty()) {
    VARNHOLTSVC_LOG_ERROR("GetModuleFileName() failed with: 0x%08lx", ERROR_FILE_NOT_FOUND);
    return false;
  }
  // The quotes keep a path with spaces together as one program name when the manager later splits
  // the command line.
  const std::u16string quoted = u"\"" + program + u"\"";
  if (quoted.size() > kMaxQuotedPath) {
    // A cut path would register a program that does not exist.
    VARNHOLTSVC_LOG_ERROR("The program path does not fit in %d characters: %s", static_cast<int>(kMaxQuotedPath),
                          static_cast<const char*>(CTString(program)));
    return false;
  }
  bool installed = false;
  m_SCManager = svc::OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (m_SCManager == nullptr) {
    VARNHOLTSVC_LOG_ERROR("OpenSCManager failed with: 0x%08lx", platform::error::GetLastError());
  } else {
    const std::u16string name = static_cast<std::u16string>(m_ServiceName);
    const std::u16string display = static_cast<std::u16string>(m_DisplayName);
    // Registers the program to start with the system but does not start it now. Query access is
    // enough, since nothing further is done through this handle.
    m_Service = svc::CreateService(m_SCManager, name.c_str(), display.c_str(), SERVICE_QUERY_STATUS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                   quoted.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (m_Service == nullptr) {
      VARNHOLTSVC_LOG_ERROR("CreateService failed with: 0x%08lx", platform::error::GetLastError());
    } else {
      // A missing description does not undo the installation: the helper only logs its failures
      // and the result stays true.
      AddServiceDescription();
      Print("%s is installed.\n", m_ServiceName);
      installed = true;
    }
  }
  CloseHandles();
  return installed;
}

// Writes the description straight into the service's registry key. The key is opened, not created,
// so this has to run after CreateService has succeeded.
void CVarnholtserviceInstaller::AddServiceDescription() {
  const std::u16string keyPath =
      u"System\\CurrentControlSet\\Services\\" + static_cast<std::u16string>(m_ServiceName);
  HKEY key = nullptr;
  const LONG opened = platform::registry::RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_SET_VALUE, &key);
  if (opened != static_cast<LONG>(ERROR_SUCCESS)) {
    VARNHOLTSVC_LOG_ERROR("RegOpenKeyEx() failed with: 0x%08lx", static_cast<DWORD>(opened));
    return;
  }
  const std::u16string description = Parvell::GetResourceString(kDescriptionId);
  // The registry wants the size in bytes with the terminating null included: a text of 10
  // characters gives (10 + 1) * 2 = 22.
  const LONG written = platform::registry::RegSetValueEx(
      key, u"Description", REG_SZ, reinterpret_cast<const BYTE*>(description.c_str()),
      static_cast<DWORD>((description.size() + 1) * sizeof(char16_t)));
  if (written != static_cast<LONG>(ERROR_SUCCESS)) {
    VARNHOLTSVC_LOG_ERROR("RegSetValueEx() failed with: 0x%08lx", static_cast<DWORD>(written));
  }
  platform::registry::RegCloseKey(key);
}

bool CVarnholtserviceInstaller::UnInstall() {
  bool removed = false;
  m_SCManager = svc::OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (m_SCManager == nullptr) {
    VARNHOLTSVC_LOG_ERROR("OpenSCManager failed with: 0x%08lx", platform::error::GetLastError());
    CloseHandles();
    return false;
  }
  const std::u16string name = static_cast<std::u16string>(m_ServiceName);
  // Asks for what the steps below need: the stop control, the status queries while waiting, and
  // the deletion.
  m_Service = svc::OpenService(m_SCManager, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (m_Service == nullptr) {
    VARNHOLTSVC_LOG_ERROR("OpenService failed with: 0x%08lx", platform::error::GetLastError());
    CloseHandles();
    return false;
  }
  // A service that did not stop stays registered, and the call returns false.
  if (StopRunningService()) {
    if (svc::DeleteService(m_Service)) {
      Print("%s is removed.\n", m_ServiceName);
      removed = true;
    } else {
      VARNHOLTSVC_LOG_ERROR("DeleteService failed with 0x%08lx", platform::error::GetLastError());
    }
  }
  CloseHandles();
  return removed;
}

bool CVarnholtserviceInstaller::StopRunningService() {
  SERVICE_STATUS status{};
  if (!svc::QueryServiceStatus(m_Service, &status)) {
    VARNHOLTSVC_LOG_ERROR("QueryServiceStatus() failed with: 0x%08lx", platform::error::GetLastError());
    return false;
  }
  // Only a running service is sent the stop control; in any other state the deletion goes ahead
  // without a wait.
  if (status.dwCurrentState != SERVICE_RUNNING) {
    return true;
  }
  // Also fills in the status after the control, so a service that already reports stopped skips
  // the waiting loop altogether.
  if (!svc::ControlService(m_Service, SERVICE_CONTROL_STOP, &status)) {
    VARNHOLTSVC_LOG_ERROR("ControlService failed with 0x%08lx", platform::error::GetLastError());
    return false;
  }
  Print("Stopping %s ", m_ServiceName);
  // One point per second of stop-pending; over as soon as the service leaves that state, and
  // never longer than the limit.
  const ServiceWaits& waits = m_Setup.waits;
  const std::uint64_t start = waits.nowMs();
  std::uint64_t points = 0;
  while (status.dwCurrentState == SERVICE_STOP_PENDING && waits.nowMs() - start < waits.limitMs) {
    waits.sleepMs(waits.pollMs);
    if (!svc::QueryServiceStatus(m_Service, &status)) {
      break;
    }
    // Prints the points that are due but not yet shown: after 3500 ms, 3500 / 1000 = 3 in total.
    // Being a loop, it catches up when one pause spans several seconds, and the state test keeps
    // points from following a finished stop.
    while (status.dwCurrentState == SERVICE_STOP_PENDING && (waits.nowMs() - start) / kMsPerPoint > points) {
      std::fputc('.', m_Setup.console);
      std::fflush(m_Setup.console);
      ++points;
    }
  }
  // Reached after the limit, after a failed query, or when the service left stop-pending for some
  // other state; only stopped counts as success.
  if (status.dwCurrentState != SERVICE_STOPPED) {
    VARNHOLTSVC_LOG_ERROR("%s failed to stop.", static_cast<const char*>(CTString(m_ServiceName)));
    return false;
  }
  // The leading line break ends the line of points.
  Print("\n%s is stopped.\n", m_ServiceName);
  return true;
}

}  // namespace Korvo::Ostrand::Varnholtapp
