// Reading one database folder's list into the table, and the automatic update it may start.
#include <optional>
#include <string>
#include <vector>

#include "../table/CFirmwareTable.h"
#include "CFLSInformationFile.h"
#include "DataLog.h"
#include "FolderRead.h"
#include "PackagePaths.h"
#include "SetAside.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/CFirmwareDatabase.h"
#include "Varnholt/CFirmwareUpdateLogger.h"
#include "Varnholt/FirmwareVersionPayload.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

using Interfaces::Varnholt::CFirmwareUpdateLogger;
using Interfaces::Varnholt::PAYLOAD_GETFIRMWAREVERSION;

// The download library's comparison takes the device's text in a 55-character buffer.
constexpr std::size_t kDeviceFirmwareTextLimit = 55;

}  // namespace

// Returns true only when each row of the list reached the table. A false does not mean that
// nothing was added: with three rows, one of them without an operator name, m_Added ends at 2, the
// result is false, and the two good rows stay in the table while the third is in m_NotTaken.
bool CFirmwareDatabase::ParseFLSInformationFile(CTString folder, DatabaseFolderRead* read) {
  read->m_bDevicePresent = m_Host != nullptr && m_Host->GetDeviceInformation(&read->m_Device);
  // The bar an automatic update has to pass starts at the device's own firmware text;
  // TestUpdateCandidate raises it with each candidate it accepts.
  read->m_BestVersion = read->m_Device.m_FirmwareInfo;
  const CTString listPath = folder + u"\\" + kImageListFileName;
  std::vector<ListedImage> images;
  switch (ReadImageListFile(listPath, &images, nullptr)) {
    case ImageListRead::kMissing:
      m_LastError = kDatabaseNoImageList;
      return false;
    case ImageListRead::kUnreadable:
      FW_DATA_LOG_ERROR("flsInformation->Length() returned: %d", -1);
      // The list of user-installed images is written back after every change; it is kept
      // aside so that the next write does not replace it with an empty one.
      if (folder == m_ParvellInstalled) SetAsideUnreadableFile(listPath);
      return false;
    case ImageListRead::kEmpty:
      FW_DATA_LOG_ERROR("flsInformation->Length() returned: %d", 0);
      return false;
    case ImageListRead::kRead:
      break;
  }
  // Must be set before the loop, since AddFLSImageToTable checks every safely named image through
  // it without a null test.
  read->m_Folder = std::make_unique<ImageFolder>(folder);
  for (ListedImage& image : images) {
    const CTString operatorName = Parvell::GetNetworkOperatorName(image.m_MCC, image.m_MNC);
    if (operatorName.IsEmpty()) {
      FW_DATA_LOG_TRACE("Network Operator name for (%s,%s) is empty", Narrow(image.m_MCC).c_str(),
                        Narrow(image.m_MNC).c_str());
      // A row that cannot be taken does not end the read. The rows after it still get their turn,
      // so m_LastError tells of the latest failure, not the first.
      m_LastError = kDatabaseNoOperatorName;
      read->m_NotTaken.push_back(image);
      continue;
    }
    if (AddFLSImageToTable(folder, image.m_Name, image.m_MCC, image.m_MNC, operatorName, read)) {
      ++read->m_Added;
      // Tested only after the row was added, so a candidate's path has already passed the name,
      // file and version checks.
      TestUpdateCandidate(folder, image.m_Name, image.m_MCC, image.m_MNC, read);
    } else {
      read->m_NotTaken.push_back(image);
    }
  }
  FW_DATA_LOG_TRACE("Entries added from %s: %d", Narrow(CTString(listPath)).c_str(), read->m_Added);
  return read->m_Added == static_cast<int>(images.size());
}

// Carries out what the read only noted down: deletions and the update wait until here, so a read
// that is dropped has deleted no file and queued nothing.
void CFirmwareDatabase::KeepFolderRead(const DatabaseFolderRead& read) {
  // The removal leaves a file that m_pTable still lists, so the table must already hold the rows
  // to be kept. An image displaced by one row and listed again by a later one survives for that
  // reason.
  for (const CTString& text : read.m_DisplacedFiles) RemoveFirmwareFileFromDatabase(text);
  if (read.m_bHasCandidate && Parvell::IsbUpdateFirmwareOnAdd()) {
    CTString path = read.m_CandidatePath;
    CTString mcc = read.m_CandidateMCC;
    CTString mnc = read.m_CandidateMNC;
    FW_DATA_LOG_TRACE("UpdateFirmware:Firmware Name(%s) MCC(%s) MNC(%s)", Narrow(path).c_str(),
                      Narrow(mcc).c_str(), Narrow(mnc).c_str());
    AutoUpdateAfterAdd(mcc, mnc, path, read.m_bDevicePresent);
  }
}

// The checks run from the name to the file to its versions, and the table is touched last, so a
// refused image leaves no row behind. Each refusal sets m_LastError before returning false.
bool CFirmwareDatabase::AddFLSImageToTable(CTString folder, CTString name, CTString mcc, CTString mnc,
                                           CTString operatorName, DatabaseFolderRead* read) {
  const CTString path = folder + u"\\" + name;
  std::string reason;
  // The name comes from the list's text, so it is checked before anything is looked up on disk
  // with it.
  if (!IsSafeRelativeName(name, &reason)) {
    FW_DATA_LOG_ERROR("Image name(%s) in %s refused: %s", Narrow(name).c_str(),
                      Narrow(folder).c_str(), reason.c_str());
    m_LastError = kDatabaseImageMissing;
    return false;
  }
  // The download library is asked for the image's versions next: it may be handed only a
  // regular, non-empty file (a folder or a FIFO listed by a package made it throw or hang),
  // reached inside the folder through no link.
  if (const std::optional<std::string> why = read->m_Folder->WhyNotAnImage(name)) {
    FW_DATA_LOG_ERROR("Image %s refused: %s", Narrow(path).c_str(), why->c_str());
    m_LastError = kDatabaseImageMissing;
    return false;
  }
  CTString model;
  CTString version;
  CTString tag;
  if (!GetVersionForFirmwareFile(path, &model, &version, &tag)) return false;
  // The row gets just the last component of the folder, not its full path. A text that comes back
  // non-empty names a file to delete, which is put in m_DisplacedFiles for KeepFolderRead.
  const CTString emptied =
      m_pTable->AddEntry(LastPathComponent(folder), name, model, mcc, mnc, version, tag, operatorName);
  FW_DATA_LOG_TRACE("Firmware in database-> %s, MCC(%s), MNC(%s) FileVersion(%s)", Narrow(name).c_str(),
                    Narrow(mcc).c_str(), Narrow(mnc).c_str(),
                    Narrow(model + u"." + version).c_str());
  if (!emptied.IsEmpty()) read->m_DisplacedFiles.push_back(emptied);
  return true;
}

// The answer is read from the payload as soon as Receive returns, so the receiver has to fill it
// in during the call. The three outputs are written on success only.
bool CFirmwareDatabase::GetVersionForFirmwareFile(CTString path, CTString* model, CTString* version, CTString* tag) {
  const std::string text = Narrow(path);
  // Its one caller has checked the file.
  PAYLOAD_GETFIRMWAREVERSION payload{path, CTString(), CTString(), CTString()};
  m_Mediator->Receive(Interfaces::Varnholt::kMsgGetFirmwareVersion, &payload);
  // One missing part is enough to refuse the image: a model and a version without a tag make no
  // row.
  if (payload.m_Model.IsEmpty() || payload.m_Version.IsEmpty() || payload.m_VersionTag.IsEmpty()) {
    FW_DATA_LOG_ERROR("Invalid version for %s", text.c_str());
    m_LastError = kDatabaseVersionUnreadable;
    return false;
  }
  *model = payload.m_Model;
  *version = payload.m_Version;
  *tag = payload.m_VersionTag;
  return true;
}

// Keeps at most one candidate for the whole read, the last image that got past every test here.
// Images that fail a test leave the earlier candidate as it was.
void CFirmwareDatabase::TestUpdateCandidate(CTString folder, CTString name, CTString mcc, CTString mnc,
                                            DatabaseFolderRead* read) {
  if (!Parvell::IsbUpdateFirmwareOnAdd() || !read->m_bDevicePresent || m_Host == nullptr) return;
  const DatabaseDeviceFacts& device = read->m_Device;
  const CTString plmn = mcc + mnc;
  const CTString generic = Parvell::GetGenericProviderID();
  // The two codes are joined without a separator: MCC 310 and MNC 410 give 310410, which must
  // equal the device's provider id. An image of the generic provider is the other way in, and then
  // IsDeviceOnFirmware must also accept the device for that provider.
  const bool forSim = plmn == device.m_ProviderId;
  if (!forSim && !(plmn == generic &&
                   CFirmwareUpdateLogger::IsDeviceOnFirmware(device.m_DeviceId, generic, device.m_FirmwareInfo))) {
    return;
  }
  const std::string deviceFirmware = Narrow(device.m_FirmwareInfo);
  if (deviceFirmware.size() > kDeviceFirmwareTextLimit) {
    // A cut text could name another version; no update is better than a wrong one.
    FW_DATA_LOG_ERROR("Device firmware text longer than %d characters; no automatic update",
                      static_cast<int>(kDeviceFirmwareTextLimit));
    return;
  }
  const CTString path = folder + u"\\" + name;
  // Two comparisons have to give -1: the device's text against the file, then the best version so
  // far against the file's version text. Any other result leaves the candidate alone.
  if (m_Host->CompareWithFirmwareFile(deviceFirmware.c_str(), path) != -1) return;
  const CTString imageVersion = m_Host->GetFirmwareVersionText(path);
  if (m_Host->CompareVersionTexts(read->m_BestVersion, imageVersion) != -1) return;
  read->m_bHasCandidate = true;
  read->m_CandidateMCC = mcc;
  read->m_CandidateMNC = mnc;
  read->m_CandidatePath = path;
  // Must change together with the path, or a later image would be measured against the wrong
  // version.
  read->m_BestVersion = imageVersion;
  FW_DATA_LOG_TRACE("Set Update true:Firmware Name(%s) MCC(%s) MNC(%s)", Narrow(name).c_str(),
                    Narrow(mcc).c_str(), Narrow(mnc).c_str());
}

void CFirmwareDatabase::AutoUpdateAfterAdd(CTString mcc, CTString mnc, CTString imagePath, bool devicePresent) {
  if (!devicePresent || mcc.IsEmpty() || mnc.IsEmpty() || imagePath.IsEmpty() || m_Host == nullptr) return;
  HKEY key = Parvell::OpenKeyTimeout(HKEY_CURRENT_USER, u"SOFTWARE\\Ostrand", 2000);
  // Without the key the level is 0, so only a battery reported at 0 percent stops the update.
  const DWORD warningLevel = key != nullptr ? Parvell::GetValTimeout(key, u"BatteryWarningLevel") : 0;
  if (key != nullptr) platform::registry::RegCloseKey(key);
  SYSTEM_POWER_STATUS power{};
  // With no power status there is no update, as the charge cannot be judged.
  if (!platform::power::GetSystemPowerStatus(&power)) return;
  // An unknown percentage (255) is above every level.
  if (power.BatteryLifePercent <= warningLevel) {
    Parvell::BatteryLevelWarning(nullptr, 5);
    return;
  }
  m_Host->QueueAutomaticUpdate(mcc, mnc, imagePath);
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
