// The library's static facade. Holds the shared error text: one 128-character narrow buffer,
// written as "Error code %d: %s" by the calls that report a system error there (the text is
// cut to fit) and overwritten by the next writer, so callers copy it at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "Mendrake/CTString.h"
#include "Mendrake/Mendrake_export.h"
#include "platform/registry/registry.h"
#include "platform/types.h"

class CMutex;
class CSupportDevice;

class MENDRAKE_EXPORT Parvell {
 public:
  static constexpr std::size_t kErrorTextSize = 128;

  // Debug-log levels of a message.
  static constexpr int kLevelError = 1;
  static constexpr int kLevelWarning = 2;
  static constexpr int kLevelTrace = 3;

  // Formats the code and the system's message text into the shared error text; returns it.
  static const char* GetWin32ErrorStr(DWORD code);
  // The shared error text as the last writer left it.
  static const char* GetSharedErrorText();

  // --- debug log ---

  // Writes one line to the process's debug log while the logging level is above 0; the
  // message's own level is written, never compared. The format follows the Windows printf
  // rules (%s narrow, %S wide); a format that cannot be applied writes an empty message.
  static void OutputDebug(int level, const char* module, const char* function, const char* file, int line,
                          const char* format, ...);
  static void TurnLoggingOn();   // level 3
  static void TurnLoggingOff();  // level 0
  // Names the log after `path` and the running program (see CDebugLogger::SetLogFileName).
  void SetDebugLoggerFileName(const char* path);

  static int GetLoggingLevel();
  static void SetLoggingLevel(int level);
  // The size past which the log is moved to its backup name (20480 until configured).
  static int GetDebugLogSizeLimit();
  static void SetDebugLogSizeLimit(int bytes);
  // The name the next line is written to.
  static std::string GetDebugLogFileName();
  // Closes and forgets the process's logger; the next line starts a fresh one under the
  // default name. Run when the library is unloaded.
  static void DeleteDebugLogger();
  // The unnamed, recursive lock that serialises the debug log within the process.
  static CMutex& DebugLogLock();

  // --- configuration (config.xml and the resource strings it names) ---

  // Sets the logging level to 3, then loads "<folder>\config.xml" (null: the all-users data
  // folder's "config\config.xml") once per process. True only when the configuration and
  // its resource strings were both read.
  static bool LoadConfig(const char16_t* folder);
  static void CloseConfig();
  static bool IsConfigLoaded();
  // The text with every "$" made a blank, in a buffer of the calling thread that its next
  // call overwrites; empty when absent or nothing is loaded.
  static const char16_t* GetResourceString(int id);

  static const char16_t* GetEmailAddr();
  static const char16_t* GetEmailSubject();
  // TraceDir with "%USERLOCALDATA" expanded, in a buffer of the calling thread.
  static const char16_t* GetTraceDir();
  static int GetTraceLevel();
  static CTString GetTraceCommand();
  static bool IsTraceLevelEnabled();
  static bool IsTraceSplitEnabled();
  static const char16_t* GetCustomFirmwareDatabase();
  static DWORD GetTraceAppLogSizeLimit();
  static const char16_t* GetResourceFileName();
  static int GetSupportDeviceCount();
  // Null for an index that is negative or not below the count.
  static CSupportDevice* GetSupportedDevice(int index);
  static bool IsSilentAutoFwUpdate();
  static bool IsPromptForSilentAutoFwUpdateFail();
  static bool IsFirmwareSysTrayEnable();
  static bool IsModuleCompatibilityEnforced();
  static bool IsbUpdateFirmwareOnAdd();
  static int BootupTimerValue();

  // The setters change the value; with `save` (always, for the database) they also write the
  // loaded file back. False when a requested save did not happen or failed.
  static bool SetTraceLevel(int level, bool save);
  static bool SetTraceDir(const char16_t* folder, bool save);
  static bool SetCustomFirmwareDatabase(const char16_t* path);

  // --- operator names ---

  static CTString GetNetworkOperatorName(CTString mcc, CTString mnc);
  static CTString GetProviderCountryFromProviderId(CTString providerId);
  static CTString GetGenericProviderID();
  static bool IsProviderIDGeneric(CTString mcc, CTString mnc);

  // --- system, program and installation ---

  // True for every system version but 6.1 (Windows 7); false when it cannot be read.
  static bool IsWindows8OS();
  // Creates or opens the mutex "Local\<name>" into *mutex (kept by the caller for its
  // lifetime); true when the system reported any error, "already exists" included.
  static bool IsApplicationRunning(CTString name, HANDLE* mutex);
  // The auto-reset event shared by the firmware service and the desktop application; null on
  // failure.
  static HANDLE GetFirmwareEvent();
  // The base name (no folder, no extension) of the running program's file, as its command
  // line names it.
  static std::string GetProgramName();
  // Drive and folder, with the closing separator, of the running program; empty when unknown.
  static CTString GetInstallationDir();

  // --- folders and files ---

  static bool GetLocalAppDataDir(CTString& folder);
  static bool GetProgramDataDir(CTString& folder);
  // A new, empty, uniquely named folder in the temporary folder, its name beginning with
  // `prefix`; made in one step, so no other process can take the name meanwhile.
  static bool CreateDirectoryInTempDir(CTString* out, CTString prefix);
  // Creates every missing level of the "\"-separated path.
  static bool MakeDirectory(const char* path);
  // The next token of `text` at `position`; `position` moves past it and its delimiters, and
  // becomes -1 at the end (with an empty token).
  static std::string Tokenize(const char* text, const char* delimiters, int& position);
  static bool IsFileOfType(CTString path, CTString type);
  static CTString ChangeFileType(CTString path, CTString type);

  // --- errors, modules and flash drivers ---

  static bool ParseModuleStrings(CTString* module, CTString* first, CTString* second);
  static bool CompareHardwareString(CTString* a, CTString* b);
  static bool CompareModuleString(CTString* a, CTString* b);
  static bool IsFlashDriverInstalled();
  static bool IsWorkAroundNeededForFlashUSBDrivers();
  static void StopWorkingAroundForFlashUSBDrivers();

  // --- per-user values and the battery warning's timing key ---

  static int GetCurrentSIM();
  static int SetCurrentSIM(int sim);
  static bool IsIgnoreUpdate();
  static bool SetIgnoreUpdate(bool ignore);
  // Opens `subKey` below `root` with all access, creating it with its three timing values
  // when missing; null when it can be neither opened nor created. The caller closes it.
  static HKEY OpenKeyTimeout(HKEY root, const char16_t* subKey, DWORD updateResultTime);
  static void SetValTimeout(HKEY key, const char16_t* name, DWORD value);
  // 0 when the value is missing or unreadable.
  static DWORD GetValTimeout(HKEY key, const char16_t* name);

  // --- battery warning ---

  // Shows the battery-level warning through the process's presenter for the time configured
  // in the timing key, then returns 0.
  static int BatteryLevelWarning(void* instance, int showCommand);

  static bool m_WorkAroundNeededForFlashUSBDrivers;
  // Set by the popup's timer when the popup is to close; cleared as it closes.
  static std::atomic<bool> bBatWarningTimeout;
  static const char* g_szClassName;

 protected:
  // "Local AppData" (per user) or "Common AppData" followed by the company and product folders.
  static bool GetDataDir(CTString& folder, bool perUser);
};
