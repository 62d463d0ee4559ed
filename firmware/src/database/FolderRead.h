// What one read of a database folder's list gathered besides the table rows: the device it
// was read for, the best automatic-update candidate, and the user-installed files that lost
// their last image and are to be deleted once the read is kept.
#pragma once

#include <memory>
#include <vector>

#include "Mendrake/CTString.h"
#include "ImageFolder.h"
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
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
