/*
 * Answers questions about the machine and keeps small settings, using the platform layer's
 * version, registry and named-object calls. The SIM and update choices go through a CAppStoreage
 * made for each call, while the timeout values are read and written through a registry key the
 * caller holds. Most failures are logged and turned into a plain false, 0 or null.
 */
#include <string>

#include "Mendrake/CAppStoreage.h"
#include "Mendrake/Parvell.h"
#include "MendrakeLog.h"
#include "platform/error/last_error.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/os/version.h"
#include "platform/registry/registry.h"

namespace {

constexpr char kFirmwareEventName[] = "Global\\Firmware-F5E7F68D-46EF-158B-5477-0D8500D3232E";

// The maker's USB vendor id and the product ids of the modem in its flash mode.
constexpr const char16_t* kFlashDriverKeys[] = {
    u"SYSTEM\\CurrentControlSet\\Enum\\Usb\\VID_F0C5&PID_0F10",
    u"SYSTEM\\CurrentControlSet\\Enum\\Usb\\VID_F0C5&PID_0F11",
};

}  // namespace

// Starts as true, and the functions below only clear it. Once the driver has been found or the
// workaround stopped, the answer stays false.
bool Parvell::m_WorkAroundNeededForFlashUSBDrivers = true;
std::atomic<bool> Parvell::bBatWarningTimeout{false};
const char* Parvell::g_szClassName = "WindowClass";

bool Parvell::IsWindows8OS() {
  OSVERSIONINFO version{};
  // GetVersionEx expects the structure's size to be filled in before the call.
  version.dwOSVersionInfoSize = sizeof version;
  if (!platform::os::GetVersionEx(&version)) {
    MENDRAKE_LOG_ERROR("GetVersionEx() failed with: %d", platform::error::GetLastError());
    return false;
  }
  MENDRAKE_LOG_TRACE("Current operating system version MajorVersion(%d) MinorVersion(%d)", version.dwMajorVersion,
                     version.dwMinorVersion);
  // Version 6.1 alone is told apart here; other versions that can be read, such as 6.2 or 10.0,
  // give true.
  if (version.dwMajorVersion == 6 && version.dwMinorVersion == 1) {
    MENDRAKE_LOG_TRACE("Current operating system is Windows 7");
    return false;
  }
  return true;
}

bool Parvell::IsApplicationRunning(CTString name, HANDLE* mutex) {
  const std::string objectName = "Local\\" + static_cast<std::string>(name);
  HANDLE created = platform::ipc::CreateMutex(false, objectName);
  // Must be read straight after the creation, since closing the handle or logging may change the
  // last error.
  const DWORD error = platform::error::GetLastError();
  if (mutex != nullptr) {
    *mutex = created;
  } else if (created != nullptr) {
    platform::CloseHandle(created);  // nowhere to keep it
  }
  // A mutex that already exists still yields a handle, with an error code beside it, so the caller
  // may have a handle to close even when the answer is true. A mutex that cannot be created also
  // counts as running.
  if (created == nullptr || error != ERROR_SUCCESS) {
    MENDRAKE_LOG_TRACE("CreateMutex(%s) failed with: %d", static_cast<const char*>(name), error);
    return true;
  }
  return false;
}

HANDLE Parvell::GetFirmwareEvent() {
  // The service and the application on the user's desktop both open it; the platform's
  // Global namespace lets every process of the machine that may open it share it.
  return platform::ipc::CreateEvent(false, false, kFirmwareEventName);
}

bool Parvell::ParseModuleStrings(CTString* module, CTString* first, CTString* second) {
  if (module == nullptr) {
    return false;
  }
  const int underscore = module->Find(u"_");
  if (underscore < 0) {
    return false;
  }
  if (first != nullptr) {
    *first = module->SubStr(0, underscore);
  }
  if (second != nullptr) {
    // Steps over the underscore and the five characters after it. In "AB_1234567" the underscore
    // is at 2, so first is "AB" and second is the two characters from 8, "67". A shorter text
    // gives an empty second part but still returns true.
    const int start = underscore + 6;
    *second = start < module->GetLength() ? module->SubStr(start, 2) : CTString();
  }
  return true;
}

// A null on either side makes them unequal, even when both are null.
bool Parvell::CompareHardwareString(CTString* a, CTString* b) { return a != nullptr && b != nullptr && *a == *b; }

bool Parvell::CompareModuleString(CTString* a, CTString* b) { return CompareHardwareString(a, b); }

bool Parvell::IsFlashDriverInstalled() {
  bool found = false;
  for (const char16_t* path : kFlashDriverKeys) {
    HKEY key = nullptr;
    // The key is opened only to see whether it exists and is closed at once. One match is enough.
    if (platform::registry::RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      platform::registry::RegCloseKey(key);
      found = true;
      break;
    }
  }
  MENDRAKE_LOG_TRACE("FlashUSBdriver found: %s", found ? "true" : "false");
  return found;
}

bool Parvell::IsWorkAroundNeededForFlashUSBDrivers() {
  if (IsFlashDriverInstalled()) {
    m_WorkAroundNeededForFlashUSBDrivers = false;
  }
  return m_WorkAroundNeededForFlashUSBDrivers;
}

void Parvell::StopWorkingAroundForFlashUSBDrivers() { m_WorkAroundNeededForFlashUSBDrivers = false; }

int Parvell::GetCurrentSIM() { return CAppStoreage().GetCurrentSIM(); }

int Parvell::SetCurrentSIM(int sim) {
  CAppStoreage store;
  // A store that did not open is not written to, and the result is 0.
  return store.IsOpen() ? store.SetCurrentSIM(sim) : 0;
}

bool Parvell::IsIgnoreUpdate() { return CAppStoreage().GetIgnoreUpdate(); }

bool Parvell::SetIgnoreUpdate(bool ignore) {
  CAppStoreage store;
  return store.IsOpen() && store.SetIgnoreUpdate(ignore);
}

HKEY Parvell::OpenKeyTimeout(HKEY root, const char16_t* subKey, DWORD updateResultTime) {
  const std::u16string path = subKey != nullptr ? subKey : u"";
  HKEY key = nullptr;
  // An existing key is returned as it is: its values are kept and updateResultTime is not used.
  // The defaults below are written only when the key had to be created. Either way the caller
  // receives an open key to close.
  if (platform::registry::RegOpenKeyEx(root, path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    return key;
  }
  if (platform::registry::RegCreateKeyEx(root, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key, nullptr) !=
      ERROR_SUCCESS) {
    MENDRAKE_LOG_TRACE("Could not find or create registry key");
    return nullptr;
  }
  // A value that cannot be written is only logged by SetValTimeout, so the key is returned even if
  // some defaults are absent.
  SetValTimeout(key, u"BatteryWarningLevel", 10);
  SetValTimeout(key, u"UpdateResultTime", updateResultTime);
  SetValTimeout(key, u"BatteryWarningTime", 10000);
  return key;
}

void Parvell::SetValTimeout(HKEY key, const char16_t* name, DWORD value) {
  if (platform::registry::SetDwordValue(key, name != nullptr ? name : u"", value) != ERROR_SUCCESS) {
    MENDRAKE_LOG_TRACE("Could not set registry value: ");
  }
}

DWORD Parvell::GetValTimeout(HKEY key, const char16_t* name) {
  DWORD value = 0;
  const LONG result = platform::registry::QueryDwordValue(key, name != nullptr ? name : u"", &value);
  if (result == ERROR_SUCCESS) {
    return value;
  }
  // A value that is not there is an ordinary case and is not logged. Each failure returns 0, so a
  // caller cannot tell it from a stored 0.
  if (result != static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
    MENDRAKE_LOG_TRACE("Could not get registry value");
  }
  return 0;
}
