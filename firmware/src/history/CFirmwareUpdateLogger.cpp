/*
 * Keeps an XML history of firmware updates per device and answers whether a device's latest entry
 * matches a given provider and firmware. The tree is a root with Device nodes, each holding
 * Firmware nodes with MCC, MNC and Date. The public static calls share one logger object,
 * g_logger, under one mutex. LogUpdate also takes a lock file against other processes, rereads the
 * history, adds the entry, saves and drops the object; queries open the history on demand and keep
 * it.
 */
#include "Varnholt/CFirmwareUpdateLogger.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "../database/DataLog.h"
#include "../database/SetAside.h"
#include "Mendrake/Parvell.h"
#include "platform/fs/file.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/paths.h"
#include "platform/owned_fd.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

using BaseComponents::FirmwareDatabase::Narrow;
using Mendrake::CXMLFile;
using Mendrake::CXMLNodeList;
using Mendrake::SYSTEMTIME;
using Mendrake::VT_BSTR;
using Mendrake::XML_NAME_VALUE;
using platform::xml::Node;
using platform::xml::NodeType;

constexpr const char16_t* kRootName = u"FirmwareUpdateLog";
constexpr const char16_t* kHistoryFileName = u"FirmwareUpdateLog.xml";
constexpr const char16_t* kSchemaRelativePath = u"Data\\FirmwareUpdateLog.xsd";

// The update thread logs while device events query: one logger, one caller at a time.
std::mutex& LoggerLock() {
  static std::mutex lock;
  return lock;
}
// Read and written only with LoggerLock held. Null means that the history must be opened again.
CFirmwareUpdateLogger* g_logger = nullptr;

SYSTEMTIME UtcNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Cutting to whole days leaves the time since midnight in UTC: 45,296,789 ms becomes
  // 12:34:56.789.
  const auto days = floor<std::chrono::days>(now);
  const year_month_day date(days);
  const hh_mm_ss<milliseconds> time(duration_cast<milliseconds>(now - days));
  return SYSTEMTIME{static_cast<WORD>(static_cast<int>(date.year())),
                    static_cast<WORD>(static_cast<unsigned>(date.month())),
                    static_cast<WORD>(weekday(days).c_encoding()),
                    static_cast<WORD>(static_cast<unsigned>(date.day())),
                    static_cast<WORD>(time.hours().count()),
                    static_cast<WORD>(time.minutes().count()),
                    static_cast<WORD>(time.seconds().count()),
                    static_cast<WORD>(time.subseconds().count())};
}

bool IsElementWithText(const Node& node, const char16_t* name, const CTString& text) {
  return node && node.Type() == NodeType::kElement && node.Name() == name && CTString(node.Text()) == text;
}

}  // namespace

// Provider "12345" gives MCC "123" and MNC "45". With three characters or fewer the MNC stays
// empty.
FIRMWARE_UPDATE_ENTRY::FIRMWARE_UPDATE_ENTRY(CTString deviceId, CTString providerId, CTString version)
    : m_DeviceId(deviceId), m_MCC(providerId.SubStr(0, 3)), m_MNC(), m_Version(version) {
  if (providerId.GetLength() > 3) m_MNC = providerId.SubStr(3);
}

CFirmwareUpdateLogger::CFirmwareUpdateLogger(CTString historyPath, CTString schemaPath)
    : m_HistoryPath(historyPath), m_SchemaPath(schemaPath), m_pDocument(std::make_unique<CXMLFile>(historyPath)) {}

CFirmwareUpdateLogger::~CFirmwareUpdateLogger() = default;

bool CFirmwareUpdateLogger::Instantiate(bool create) {
  std::lock_guard<std::mutex> guard(LoggerLock());
  return InstantiateLocked(create);
}

// The caller must hold LoggerLock. The mutex is not recursive, so calling Instantiate from here or
// from LogUpdate would lock it twice.
bool CFirmwareUpdateLogger::InstantiateLocked(bool create) {
  // An open logger is reused whatever the create flag says.
  if (g_logger != nullptr) return true;
  CTString dataFolder;
  if (!Parvell::GetProgramDataDir(dataFolder)) {
    FW_DATA_LOG_ERROR("Parvell::GetProgramDataDir() returned false");
    return false;
  }
  // The data folder gets its backslash here; the installation folder is expected to end in one
  // already.
  auto* logger = new CFirmwareUpdateLogger(dataFolder + u"\\" + kHistoryFileName,
                                           Parvell::GetInstallationDir() + kSchemaRelativePath);
  if (!logger->Open(create)) {
    delete logger;
    return false;
  }
  // Published only after Open succeeded, so other methods can rely on a set m_Root.
  g_logger = logger;
  return true;
}

// A readable history is used as it is. Otherwise a query (create false) stops before anything is
// moved or created, and only a caller that wants to write goes on to a new document.
bool CFirmwareUpdateLogger::Open(bool create) {
  const std::string path = Narrow(m_HistoryPath);
  const bool exists = platform::fs::GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
  Node root;
  if (exists && SUCCEEDED(m_pDocument->GetRootNode(&root)) && root) {
    m_Root = root;
    return true;
  }
  if (!create) return false;
  // Starting afresh over a history that cannot be read would lose every entry in it.
  if (exists && !BaseComponents::FirmwareDatabase::SetAsideUnreadableFile(m_HistoryPath)) return false;
  // A new document object replaces the one that may already have tried to read the old file.
  m_pDocument = std::make_unique<CXMLFile>(m_HistoryPath);
  if (FAILED(m_pDocument->CreateRootNode(kRootName, m_SchemaPath, &root)) || !root) return false;
  m_Root = root;
  return true;
}

// Tells "no such device" from "could not search": both return an empty node, but only the second
// sets the flag. LogUpdate needs the difference, or a failed search would add a second Device node
// for the same id.
Node CFirmwareUpdateLogger::FindDevice(CTString deviceId, bool* searchFailed) {
  CXMLNodeList devices;
  long count = 0;
  Node device;
  *searchFailed = FAILED(m_pDocument->GetChildNodesOfNode(m_Root, &devices, &count)) ||
                  FAILED(m_pDocument->FindNodeWithAttributeValue(&devices, u"IMEI", deviceId, &device));
  return *searchFailed ? Node() : device;
}

void CFirmwareUpdateLogger::LogUpdate(const FIRMWARE_UPDATE_ENTRY& entry) {
  std::lock_guard<std::mutex> guard(LoggerLock());
  // The history is read, added to and written whole: a process that logs at the same time waits
  // for its turn and reads what this one wrote, so no entry is lost.
  CTString dataFolder;
  if (!Parvell::GetProgramDataDir(dataFolder)) return;
  // Declared before the lock, so the folder's descriptor is closed only after the lock file has
  // been released.
  const platform::OwnedFd folder(
      ::open(platform::fs::ToNativePath(Narrow(dataFolder)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::optional<platform::fs::HeldLockFile> turn;
  if (folder) turn.emplace(folder.get(), Narrow(CTString(kHistoryFileName)) + ".lock",
                           platform::fs::HeldLockFile::WhenReleased::kRemove);
  // The test on the folder comes first because the lock object exists only when the folder was
  // opened.
  if (!folder || turn->error() != 0) {
    FW_DATA_LOG_ERROR("The update history cannot be written: %s", std::strerror(folder ? turn->error() : errno));
    return;
  }
  // A tree cached by an earlier query may lack what another process has saved since; writing it
  // back would erase those entries.
  delete g_logger;  // read afresh under the lock
  g_logger = nullptr;
  if (!InstantiateLocked(true)) return;
  CFirmwareUpdateLogger* logger = g_logger;
  bool searchFailed = false;
  Node device = logger->FindDevice(entry.m_DeviceId, &searchFailed);
  // A device that is already listed gets a further Firmware node instead of a new Device. If
  // creating the device fails, the node stays empty and the next step is skipped.
  if (!searchFailed && !device) {
    logger->m_pDocument->CreateAttributeNode(u"Device", u"IMEI", entry.m_DeviceId, logger->m_Root, &device);
  }
  Node firmware;
  if (device && SUCCEEDED(logger->m_pDocument->CreateAttributeNode(u"Firmware", u"Version", entry.m_Version,
                                                                   device, &firmware))) {
    const SYSTEMTIME now = UtcNow();
    // Number and order of these children are part of the format: IsDeviceOnFirmware expects
    // exactly three, with MCC first and MNC second.
    logger->m_pDocument->CreateNodes({XML_NAME_VALUE(u"MCC", entry.m_MCC, VT_BSTR),
                                      XML_NAME_VALUE(u"MNC", entry.m_MNC, VT_BSTR), XML_NAME_VALUE(u"Date", &now)},
                                     firmware);
  }
  logger->m_pDocument->SaveDocumentToFile();
  // Dropped while both locks are still held, so the next query reads the saved file.
  delete logger;
  g_logger = nullptr;
}

// False means "not known to be on it" and covers a missing history, a failed search and empty
// arguments alike. A query does not create a history.
bool CFirmwareUpdateLogger::IsDeviceOnFirmware(CTString deviceId, CTString providerId, CTString firmware) {
  std::lock_guard<std::mutex> guard(LoggerLock());
  if (!InstantiateLocked(false)) return false;
  if (providerId.IsEmpty() || firmware.IsEmpty()) return false;
  bool searchFailed = false;
  const Node device = g_logger->FindDevice(deviceId, &searchFailed);
  if (!device) return false;
  // The last child counts as the latest update, so the answer depends on entries standing in the
  // order they were logged. Going back to an older firmware therefore counts as the current state.
  const Node latest = device.LastChild();
  if (!latest || !g_logger->WasDeviceLastUpdatedToFirmware(latest, firmware)) return false;
  const std::vector<Node> children = latest.ChildNodes();
  // The size is tested first, which keeps the two index accesses within the vector.
  return children.size() == 3 && IsElementWithText(children[0], u"MCC", providerId.SubStr(0, 3)) &&
         IsElementWithText(children[1], u"MNC", providerId.SubStr(3, 3));
}

// May be called without an open logger, and a later call simply opens the history again.
void CFirmwareUpdateLogger::Release() {
  std::lock_guard<std::mutex> guard(LoggerLock());
  delete g_logger;
  g_logger = nullptr;
}

// Looks only at the node it is given; that this is the latest update is up to the caller. A
// missing Version attribute counts as no match.
bool CFirmwareUpdateLogger::WasDeviceLastUpdatedToFirmware(const Node& firmware, CTString text) {
  FW_DATA_LOG_TRACE("Device Firmware: %s", Narrow(text).c_str());
  std::u16string version;
  return SUCCEEDED(firmware.GetAttribute(u"Version", &version)) && CTString(version) == text;
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
