// What one read of a database folder's list gathered besides the table rows: the device it
// was read for, the best automatic-update candidate, the user-installed files that lost their
// last image and are to be deleted once the read is kept, and the rows it could not take.
#pragma once

#include <memory>
#include <vector>

#include "CFLSInformationFile.h"
#include "ImageFolder.h"
#include "Mendrake/CTString.h"
#include "Varnholt/FirmwareDatabaseHost.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

struct DatabaseFolderRead {
  // The folder being read, opened once: its images are checked relative to it.
  std::unique_ptr<ImageFolder> m_Folder;
  bool m_bDevicePresent = false;
  DatabaseDeviceFacts m_Device;
  CTString m_BestVersion;  // the device's firmware text, then the candidate's version text
  int m_Added = 0;

  bool m_bHasCandidate = false;
  CTString m_CandidateMCC;
  CTString m_CandidateMNC;
  CTString m_CandidatePath;

  std::vector<CTString> m_DisplacedFiles;
  // The listed rows that were not taken (no operator name, an image missing or unreadable).
  std::vector<ListedImage> m_NotTaken;
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
