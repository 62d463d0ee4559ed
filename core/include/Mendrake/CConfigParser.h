// The process's settings: config.xml, the resource strings it names, and Installer.xml's
// company and product names, which name the data folders and the debug log.
//
// A store loads its configuration once. It is filled by the program's start-up thread before
// other threads read it; afterwards only the setters change it, from one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Mendrake/CSupportDevice.h"
#include "Mendrake/CTString.h"
#include "Mendrake/Mendrake_export.h"
#include "Mendrake/ResourceStringTable.h"
#include "platform/types.h"
#include "platform/xml/xml.h"

class MENDRAKE_EXPORT CConfigParser {
 public:
  // Where a store looks for Installer.xml and which program it serves (the firmware service
  // keeps its log in the all-users data folder).
  struct Setup {
    std::string installationFolder;
    std::string programName;
  };

  // Key ids of config.xml's elements.
  enum Key {
    kEmailTo = 1,
    kEmailSubject,
    kTraceDir,
    kTraceLevel,
    kSetTraceCommand,
    kEnableTraceLevel,
    kEnableTraceLogSplit,
    kCustomFirmwareDatabase,
    kAppLogging,
    kAppLogSize,
    kTraceAppLogSize,
    kResourceFile,
    kSupportedDevices,
    kSilentAutoFWUpdate,
    kPromptForSilentAutoFwUpdateFail,
    kFirmwareSysTray,
    kEnforceModuleCompatibility,
    kAutoDLOnInstall,
    kBootTimer,
  };

  // The process's store, made on first use for the running program and its folder.
  static CConfigParser* GetInstance();
  static void DeleteInstance();
  static bool HasInstance();

  // Reads Installer.xml and names the debug log.
  explicit CConfigParser(Setup setup);
  CConfigParser(const CConfigParser&) = delete;
  CConfigParser& operator=(const CConfigParser&) = delete;
  virtual ~CConfigParser();

  // "<folder>\config.xml", or the all-users data folder's "config\config.xml" for null. False
  // when loaded before (nothing changes), when the file is missing or unreadable, or when its
  // resource file cannot be read (the values are then loaded all the same).
  bool LoadConfig(const char16_t* folder);
  bool LoadResource(const std::u16string& path);
  // Writes the loaded document to `path` through StyleSheet.xsl beside it; false, with the
  // failed step logged, when any step fails (an existing file is then left as it was).
  bool SaveConfig(const std::u16string& path);

  bool IsLoaded() const { return m_loaded; }
  bool AreResourcesLoaded() const { return m_resourcesLoaded; }
  // The id's text unchanged; empty when absent or not loaded.
  std::u16string GetResourceText(int id) const;

  const std::u16string& GetEmailTo() const { return m_emailTo; }
  const std::u16string& GetEmailSubject() const { return m_emailSubject; }
  const std::u16string& GetTraceDirValue() const { return m_traceDir; }
  int GetTraceLevel() const { return m_traceLevel; }
  const std::u16string& GetTraceCommand() const { return m_traceCommand; }
  bool IsTraceLevelEnabled() const { return m_traceLevelEnabled; }
  bool IsTraceSplitEnabled() const { return m_traceSplitEnabled; }
  const std::u16string& GetCustomFirmwareDatabase() const { return m_customFirmwareDatabase; }
  DWORD GetTraceAppLogSizeLimit() const { return m_traceAppLogSizeBytes; }
  const std::u16string& GetResourceFileName() const { return m_resourceFile; }
  int GetSupportDeviceCount() const { return static_cast<int>(m_devices.size()); }
  CSupportDevice* GetSupportedDevice(int index);
  bool IsSilentAutoFwUpdate() const { return m_silentAutoFwUpdate; }
  bool IsPromptForSilentAutoFwUpdateFail() const { return m_promptForSilentAutoFwUpdateFail; }
  bool IsFirmwareSysTrayEnable() const { return m_firmwareSysTray; }
  bool IsModuleCompatibilityEnforced() const { return m_enforceModuleCompatibility; }
  bool IsUpdateFirmwareOnAdd() const { return m_autoDLOnInstall; }
  int GetBootTimer() const { return m_bootTimer; }

  bool SetTraceLevel(int level, bool save);
  bool SetTraceDir(const char16_t* folder, bool save);
  bool SetCustomFirmwareDatabase(const char16_t* path);
  // As SetCustomFirmwareDatabase, but only while config.xml's element holds `expected` (a
  // missing element holds ""), as read again under the writers' lock: a program that set a value
  // for one run takes back exactly that, and only while it still stands. False, with nothing
  // changed, otherwise.
  bool SetCustomFirmwareDatabaseIf(std::u16string_view expected, const char16_t* path);
  // The value for this process only; config.xml is not written.
  void UseCustomFirmwareDatabase(const char16_t* path) { m_customFirmwareDatabase = path != nullptr ? path : u""; }

  const std::u16string& GetConfigPath() const { return m_configPath; }
  const std::u16string& GetConfigFolder() const { return m_configFolder; }
  const CTString& GetCompanyName() const { return m_companyName; }
  const CTString& GetProductName() const { return m_productName; }
  // The name given to the debug log when the store was made; empty when none was given.
  const std::string& GetDebugLogPath() const { return m_debugLogPath; }

  // The all-users data folder: "Common AppData\<company>\<product>".
  bool GetProgramDataFolder(CTString& folder) const;

 private:
  void ReadInstaller();
  void NameDebugLog();
  void ApplyElement(int key, const platform::xml::Node& element);
  void ReadSupportedDevices(const platform::xml::Node& element);
  // Sets the text of the root's child `name` in config.xml as it is now (another program may
  // have changed it since it was loaded; its changes stay), when there is such a child and,
  // with `expected`, its text is that; then saves. Writers of any process take turns.
  bool UpdateFile(std::u16string_view name, std::u16string_view text, bool save,
                  const std::u16string_view* expected = nullptr);

  Setup m_setup;
  platform::xml::Document m_document;
  platform::xml::Node m_root;
  CResourceStringTable m_resources;
  std::map<std::u16string, int, std::less<>> m_keys;
  std::vector<CSupportDevice> m_devices;
  std::u16string m_configPath;
  std::u16string m_configFolder;
  bool m_loaded = false;
  bool m_resourcesLoaded = false;
  CTString m_companyName;
  CTString m_productName;
  std::string m_debugLogPath;

  std::u16string m_emailTo;
  std::u16string m_emailSubject;
  std::u16string m_traceDir;
  int m_traceLevel = 0;
  std::u16string m_traceCommand;
  bool m_traceLevelEnabled = false;
  // Splitting is decided once the whole file is read: on only with a valid trace log size.
  bool m_traceSplitRequested = false;
  bool m_traceAppLogSizeValid = false;
  bool m_traceSplitEnabled = false;
  std::u16string m_customFirmwareDatabase;
  DWORD m_traceAppLogSizeBytes = 0;
  std::u16string m_resourceFile;
  bool m_silentAutoFwUpdate = false;
  bool m_promptForSilentAutoFwUpdateFail = false;
  bool m_firmwareSysTray = true;
  bool m_enforceModuleCompatibility = false;
  bool m_autoDLOnInstall = false;
  int m_bootTimer = 0;
};
