/*
 * Loads an XML configuration once into fields, along with the text resources it names, and writes
 * single changed settings back. Construction reads the company and product names first, because
 * the data folder and the debug log path are built from them. LoadConfig then maps element names
 * to ids and applies each known element. The setters go through UpdateFile, which rereads the file
 * under a lock file, edits one element and saves the result through a style sheet. A mutex guards
 * the instance pointer, but not the fields behind it.
 */
#include "Mendrake/CConfigParser.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "Mendrake/CElementTree.h"
#include "Mendrake/CFileIo.h"
#include "Mendrake/Parvell.h"
#include "MendrakeLog.h"
#include "PathParts.h"
#include "ShellFolders.h"
#include "platform/error/last_error.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/parent_folder.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"

namespace {

constexpr char kFirmwareServiceProgram[] = "Varnholtsvc";
// TraceAppLogSize is valid from 10 KB to 4194302 KB.
constexpr DWORD kMinTraceLogBytes = 10240;
constexpr DWORD kMaxTraceLogKilobytes = 4194302;

std::mutex g_instanceLock;
CConfigParser* g_instance = nullptr;

std::string Narrow(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

// Only the exact text "true" counts: "True", "1" or "true" with a space around it all give false.
bool BoolValue(const std::u16string& text) { return text == u"true"; }

int IntValue(const std::u16string& text) { return CTString(text).ToInt(); }

}  // namespace

// The lock covers creating the instance, not using it: the returned pointer is good only until
// DeleteInstance, so callers must be done with it by then.
CConfigParser* CConfigParser::GetInstance() {
  std::lock_guard held(g_instanceLock);
  if (g_instance == nullptr) {
    g_instance = new CConfigParser(
        Setup{static_cast<std::string>(CTString(Parvell::GetInstallationDir())), Parvell::GetProgramName()});
  }
  return g_instance;
}

void CConfigParser::DeleteInstance() {
  std::lock_guard held(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

bool CConfigParser::HasInstance() {
  std::lock_guard held(g_instanceLock);
  return g_instance != nullptr;
}

// The table links element names to the cases in ApplyElement. A new setting needs an entry here as
// well as a case there, because LoadConfig skips names it does not find.
CConfigParser::CConfigParser(Setup setup) : m_setup(std::move(setup)) {
  const std::pair<const char16_t*, int> keys[] = {
      {u"EmailTo", kEmailTo},
      {u"EmailSubject", kEmailSubject},
      {u"TraceDir", kTraceDir},
      {u"TraceLevel", kTraceLevel},
      {u"SetTraceCommand", kSetTraceCommand},
      {u"EnableTraceLevel", kEnableTraceLevel},
      {u"EnableTraceLogSplit", kEnableTraceLogSplit},
      {u"CustomFirmwareDatabase", kCustomFirmwareDatabase},
      {u"AppLogging", kAppLogging},
      {u"AppLogSize", kAppLogSize},
      {u"TraceAppLogSize", kTraceAppLogSize},
      {u"ResourceFile", kResourceFile},
      {u"SupportedDevices", kSupportedDevices},
      {u"SilentAutoFWUpdate", kSilentAutoFWUpdate},
      {u"PromptForSilentAutoFwUpdateFail", kPromptForSilentAutoFwUpdateFail},
      {u"FirmwareSysTray", kFirmwareSysTray},
      {u"EnforceModuleCompatibility", kEnforceModuleCompatibility},
      {u"autoDLOnInstall", kAutoDLOnInstall},
      {u"BootTimer", kBootTimer},
  };
  for (const auto& [name, id] : keys) {
    m_keys.emplace(name, id);
  }
  // The order matters: NameDebugLog builds its folder from the names that ReadInstaller sets.
  ReadInstaller();
  NameDebugLog();
}

CConfigParser::~CConfigParser() {
  // The registry holds a plain pointer to m_resources, which would dangle after this. It is
  // cleared only if it still points here, so a table registered by another object stays in place.
  if (CResourceStringTable::Registered() == &m_resources) {
    CResourceStringTable::Register(nullptr);
  }
}

// A missing or unreadable file is not fatal: both names keep their initial values and construction
// goes on. If an element is repeated, the last one wins.
void CConfigParser::ReadInstaller() {
  CTString path;
  path.Format("%s\\Installer.xml", m_setup.installationFolder.c_str());
  const std::string narrowPath = static_cast<std::string>(path);
  if (!CFileIo::FileExists(narrowPath.c_str())) {
    MENDRAKE_LOG_TRACE("%s does not exist", narrowPath.c_str());
    return;
  }
  platform::xml::Document installer;
  if (!installer.Load(platform::fs::ToNativePath(narrowPath)).ok()) {
    MENDRAKE_LOG_ERROR("Could not load %s", narrowPath.c_str());
    return;
  }
  CElementTree children(installer.DocumentElement());
  std::u16string name;
  platform::xml::Node child;
  while (children.Next(&name, &child)) {
    if (name == u"CompanyName") {
      m_companyName = CTString(child.Text());
    } else if (name == u"ParvellName") {
      m_productName = CTString(child.Text());
    }
  }
}

void CConfigParser::NameDebugLog() {
  std::u16string folder;
  // The service program logs in the shared data folder, which is not created here. Other programs
  // log in the folder read with true, and that one is made if needed. If the folder cannot be
  // read, the log name is left alone.
  if (m_setup.programName == kFirmwareServiceProgram) {
    CTString common;
    if (!GetProgramDataFolder(common)) {
      return;
    }
    folder = static_cast<std::u16string>(common);
  } else {
    std::u16string local;
    if (!shell_folders::Read(true, &local)) {
      return;
    }
    folder = shell_folders::WithCompanyAndProduct(local, static_cast<std::u16string>(m_companyName),
                                                  static_cast<std::u16string>(m_productName));
    Parvell::MakeDirectory(Narrow(folder).c_str());
  }
  m_debugLogPath = Narrow(folder) + "\\DebugLogger.log";
  Parvell parvell;
  parvell.SetDebugLoggerFileName(m_debugLogPath.c_str());
}

// On failure the caller's folder is left untouched.
bool CConfigParser::GetProgramDataFolder(CTString& folder) const {
  std::u16string common;
  if (!shell_folders::Read(false, &common)) {
    return false;
  }
  folder = CTString(shell_folders::WithCompanyAndProduct(common, static_cast<std::u16string>(m_companyName),
                                                         static_cast<std::u16string>(m_productName)));
  return true;
}

// Reads config.xml from the given folder, or from the config folder under the program data folder
// when given null. False can also mean that only the resource file failed to load: by then the
// settings are applied and the configuration counts as loaded.
bool CConfigParser::LoadConfig(const char16_t* folder) {
  std::u16string path;
  if (folder != nullptr) {
    path = std::u16string(folder) + u"\\config.xml";
  } else {
    CTString common;
    GetProgramDataFolder(common);
    path = static_cast<std::u16string>(common) + u"\\config\\config.xml";
  }
  // Checked before any member is written, so a second call changes nothing.
  if (m_loaded) {
    return false;
  }
  MENDRAKE_LOG_TRACE("Start LoadConfig");
  // Keeps the trailing separator, since the resource file and style sheet names are appended
  // directly: C:\A\config.xml gives C:\A\.
  m_configFolder = path_parts::DriveAndFolder(path);
  // Found whatever the case of its name, as Windows would.
  const auto nativePath = platform::fs::ToNativePath(path);
  // Passing an error code keeps exists from throwing; a path that cannot be checked is treated as
  // missing.
  std::error_code ignored;
  if (!std::filesystem::exists(nativePath, ignored)) {
    return false;
  }
  platform::xml::Document document;
  if (!document.Load(nativePath).ok()) {
    MENDRAKE_LOG_ERROR("Could not load %s", Narrow(path).c_str());
    return false;
  }
  // The document is kept after parsing because UpdateFile writes from it if the file has since
  // disappeared.
  m_document = document;
  m_root = m_document.DocumentElement();
  m_configPath = path;

  CElementTree children(m_root);
  std::u16string name;
  platform::xml::Node child;
  while (children.Next(&name, &child)) {
    // Elements are applied in file order, so when a setting is repeated the last one wins.
    const auto key = m_keys.find(name);
    if (key != m_keys.end()) {
      ApplyElement(key->second, child);
    }
  }
  // Decided after the whole file: the order of the two elements must not matter, and a
  // missing size must not leave splitting on with a limit of 0.
  m_traceSplitEnabled = m_traceSplitRequested && m_traceAppLogSizeValid;
  // Set before the resources are loaded, so a failure there does not block later saves, but
  // LoadConfig cannot be called again to retry.
  m_loaded = true;
  return LoadResource(m_configFolder + m_resourceFile);
}

void CConfigParser::ApplyElement(int key, const platform::xml::Node& element) {
  const std::u16string text = element.Text();
  switch (key) {
    case kEmailTo:
      m_emailTo = text;
      break;
    case kEmailSubject:
      m_emailSubject = text;
      break;
    case kTraceDir:
      m_traceDir = text;
      break;
    case kTraceLevel:
      m_traceLevel = IntValue(text);
      break;
    case kSetTraceCommand:
      m_traceCommand = text;
      break;
    case kEnableTraceLevel:
      m_traceLevelEnabled = BoolValue(text);
      break;
    case kEnableTraceLogSplit:
      m_traceSplitRequested = BoolValue(text);
      break;
    case kCustomFirmwareDatabase:
      m_customFirmwareDatabase = text;
      break;
    case kAppLogging:
      // Works as a switch, not a level: 1 and 5 both select kLevelTrace. It goes straight to
      // Parvell, so it already applies while the rest of the file is read.
      Parvell::SetLoggingLevel(IntValue(text) != 0 ? Parvell::kLevelTrace : 0);
      break;
    case kAppLogSize:
      Parvell::SetDebugLogSizeLimit(IntValue(text));
      break;
    case kTraceAppLogSize: {
      // The unsigned cast turns a negative size into a huge one, which the upper limit rejects: -1
      // becomes 4294967295.
      const auto kilobytes = static_cast<DWORD>(IntValue(text));
      m_traceAppLogSizeBytes = kilobytes * 1024u;
      // The upper limit is tested in kilobytes because the byte count can wrap. 4194314 KB times
      // 1024 wraps to 10240 bytes, which would pass the lower limit. At the edges, 10 KB gives
      // 10240 and is accepted, while 9 KB gives 9216 and is not. A rejected size stays in
      // m_traceAppLogSizeBytes, so the valid flag has to be consulted.
      m_traceAppLogSizeValid = m_traceAppLogSizeBytes >= kMinTraceLogBytes && kilobytes <= kMaxTraceLogKilobytes;
      if (!m_traceAppLogSizeValid) {
        MENDRAKE_LOG_ERROR("ERROR:INVALID LOG SIZE IN CONFIG:<TraceAppLogSize>= %u", kilobytes);
      }
      break;
    }
    case kResourceFile:
      m_resourceFile = text;
      break;
    case kSupportedDevices:
      ReadSupportedDevices(element);
      break;
    case kSilentAutoFWUpdate:
      m_silentAutoFwUpdate = BoolValue(text);
      break;
    case kPromptForSilentAutoFwUpdateFail:
      m_promptForSilentAutoFwUpdateFail = BoolValue(text);
      break;
    case kFirmwareSysTray:
      m_firmwareSysTray = BoolValue(text);
      break;
    case kEnforceModuleCompatibility:
      m_enforceModuleCompatibility = BoolValue(text);
      break;
    case kAutoDLOnInstall:
      m_autoDLOnInstall = BoolValue(text);
      break;
    case kBootTimer:
      m_bootTimer = IntValue(text);
      break;
    default:
      break;
  }
}

void CConfigParser::ReadSupportedDevices(const platform::xml::Node& element) {
  // A later SupportedDevices element replaces an earlier one, as for every other key.
  m_devices.clear();
  CElementTree children(element);
  std::u16string name;
  platform::xml::Node device;
  while (children.Next(&name, &device)) {
    // Comments and text between the elements arrive with an empty name and are not devices.
    if (name.empty()) {
      continue;
    }
    std::u16string friendlyName;
    std::u16string comPortName;
    device.GetAttribute(u"FriendlyName", &friendlyName);
    device.GetAttribute(u"COMPortName", &comPortName);
    // The two names are attributes of the device element, but the ports are child elements; a
    // missing port becomes an empty string.
    m_devices.emplace_back(CTString(name), CTString(friendlyName), CTString(comPortName),
                           CTString(CElementTree::ChildText(device, u"ControlPort")),
                           CTString(CElementTree::ChildText(device, u"DataPort")));
  }
}

// Entries are added to m_resources without clearing it first. If the document cannot be loaded,
// the table and its registration stay as they were.
bool CConfigParser::LoadResource(const std::u16string& path) {
  MENDRAKE_LOG_TRACE("Start LoadResource");
  platform::xml::Document document;
  if (!document.Load(platform::fs::ToNativePath(path)).ok()) {
    MENDRAKE_LOG_ERROR("Could not Open %S", path.c_str());
    return false;
  }
  CElementTree children(document.DocumentElement());
  std::u16string name;
  platform::xml::Node entry;
  while (children.Next(&name, &entry)) {
    if (name.empty()) {
      continue;
    }
    std::u16string id;
    entry.GetAttribute(u"Id", &id);
    m_resources.Set(IntValue(id), entry.Text());
  }
  m_resourcesLoaded = true;
  // Registers the member itself, not a copy, which is why the destructor has to take it back.
  CResourceStringTable::Register(&m_resources);
  return true;
}

std::u16string CConfigParser::GetResourceText(int id) const {
  return m_resourcesLoaded ? m_resources.Lookup(id) : std::u16string();
}

// The pointer refers to an element owned by m_devices and dies when the device list is read again
// or the parser is deleted.
CSupportDevice* CConfigParser::GetSupportedDevice(int index) {
  if (index < 0 || index >= GetSupportDeviceCount()) {
    return nullptr;
  }
  return &m_devices[static_cast<std::size_t>(index)];
}

// The level in memory changes whatever happens to the file. The result concerns the file only, and
// is true when save is false because nothing had to be written.
bool CConfigParser::SetTraceLevel(int level, bool save) {
  m_traceLevel = level;
  CTString text;
  text.Format("%d", level);
  return UpdateFile(u"TraceLevel", static_cast<const char16_t*>(text), save);
}

bool CConfigParser::SetTraceDir(const char16_t* folder, bool save) {
  m_traceDir = folder != nullptr ? folder : u"";
  return UpdateFile(u"TraceDir", m_traceDir, save);
}

// A null path is stored as empty text. There is no save flag here, so the file is always written.
bool CConfigParser::SetCustomFirmwareDatabase(const char16_t* path) {
  m_customFirmwareDatabase = path != nullptr ? path : u"";
  return UpdateFile(u"CustomFirmwareDatabase", m_customFirmwareDatabase, true);
}

// Writes only if the file still holds the expected text, which is compared with the file and not
// with the member. The member is set last, so a refused or failed write leaves it unchanged.
bool CConfigParser::SetCustomFirmwareDatabaseIf(std::u16string_view expected, const char16_t* path) {
  const std::u16string value = path != nullptr ? path : u"";
  if (!UpdateFile(u"CustomFirmwareDatabase", value, true, &expected)) return false;
  m_customFirmwareDatabase = value;
  return true;
}

// Edits the file as it is now, not as it was loaded. If another process has changed EmailTo since
// then, saving TraceLevel here keeps that change. The fields are not refreshed from the reread
// file, though, so m_emailTo still holds the old text.
bool CConfigParser::UpdateFile(std::u16string_view name, std::u16string_view text, bool save,
                               const std::u16string_view* expected) {
  if (!save) {
    return true;
  }
  if (!m_loaded) {
    return false;  // nothing loaded, nothing to write back
  }
  const std::filesystem::path native = platform::fs::ToNativePath(m_configPath);
  const platform::fs::ParentFolder folder = platform::fs::OpenParentFolder(native);
  if (!folder.fd) {
    MENDRAKE_LOG_ERROR("Could not save %S: its folder cannot be opened", m_configPath.c_str());
    return false;
  }
  // Must live until the function returns: the reread, the comparison and the save then form one
  // step for everyone who takes the same lock. Taking it after the load would let two writers
  // start from the same old file, and one change would be lost.
  const platform::fs::HeldLockFile turn(folder.fd.get(), folder.name + ".lock",
                                        platform::fs::HeldLockFile::WhenReleased::kRemove);
  if (turn.error() != 0) {
    MENDRAKE_LOG_ERROR("Could not save %S: its lock cannot be taken: %s", m_configPath.c_str(),
                       std::strerror(turn.error()));
    return false;
  }
  // The file as it is now; a file that is gone is written anew from what was loaded, one that
  // cannot be read now is never replaced.
  platform::xml::Document current;
  if (const platform::xml::Status loaded = current.Load(native); !loaded.ok()) {
    if (loaded.code != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      MENDRAKE_LOG_ERROR("Could not load %s", Narrow(m_configPath).c_str());
      return false;
    }
    current = m_document;
  }
  platform::xml::Node element;
  CElementTree children(current.DocumentElement());
  std::u16string childName;
  platform::xml::Node child;
  while (children.Next(&childName, &child)) {
    if (childName == name) {
      element = child;
      break;
    }
  }
  // A missing element counts as empty text, so an expected empty string matches it.
  if (expected != nullptr && (element ? element.Text() : std::u16string()) != *expected) {
    MENDRAKE_LOG_TRACE("%s is not written: %s changed in it meanwhile", Narrow(m_configPath).c_str(),
                       Narrow(name).c_str());
    return false;
  }
  if (element) {
    element.SetText(text);
  }
  // Has to come before the save, because SaveConfig writes m_document. If the save then fails,
  // memory already holds the new document while the file keeps the old one.
  m_document = current;
  m_root = m_document.DocumentElement();
  return SaveConfig(m_configPath);
}

// What is written is the result of the style sheet transform, not m_document itself.
// StyleSheet.xsl must therefore be in the configuration folder; without it the save fails before
// the target is touched.
bool CConfigParser::SaveConfig(const std::u16string& path) {
  MENDRAKE_LOG_TRACE("Start SaveConfig");
  const std::u16string sheetPath = m_configFolder + u"StyleSheet.xsl";
  platform::xml::Document styleSheet;
  if (const platform::xml::Status loaded = styleSheet.Load(platform::fs::ToNativePath(sheetPath)); !loaded.ok()) {
    MENDRAKE_LOG_ERROR("Could not load %s", Narrow(sheetPath).c_str());
    return false;
  }
  platform::xml::Document output;
  if (const platform::xml::Status transformed = m_document.Transform(styleSheet, &output); !transformed.ok()) {
    MENDRAKE_LOG_ERROR("Failed to format the document %S", path.c_str());
    return false;
  }
  // Set on the transformed output, since that is the document that gets saved.
  if (FAILED(output.SetDeclaredEncoding(u"UTF-8"))) {
    MENDRAKE_LOG_ERROR("Could not set encoding element to UTF-8");
    return false;
  }
  // The document goes to a temporary file beside the target and is renamed over it, so a
  // failed save leaves the old file whole.
  if (const platform::xml::Status saved = output.Save(platform::fs::ToNativePath(path)); !saved.ok()) {
    MENDRAKE_LOG_ERROR("Could not save %S", path.c_str());
    return false;
  }
  return true;
}
