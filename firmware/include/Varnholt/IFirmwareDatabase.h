// The firmware database as the core sees it: the images it can put on a modem, listed,
// added from an unpacked package and removed.
#pragma once

#include <deque>

#include "Mendrake/CTString.h"
#include "Varnholt/FlsImage.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

// Error codes of AddFirmwareFile (0 is success).
enum FirmwareDatabaseError : int {
  kDatabaseAddFailed = 124,        // empty or unusable package folder, failed copy, or no image added
  kDatabaseVersionUnreadable = 151,
  kDatabaseNoOperatorName = 152,
  kDatabaseNoImageList = 153,
  kDatabaseImageMissing = 154,
};

class IFirmwareDatabase {
 public:
  // Frees the database (and its table) and clears the singleton.
  virtual void Release() = 0;
  // Appends every visible user-installed image that is not generic; true when the list is not
  // empty afterwards. False for a null list.
  virtual bool GetInstalledFirmwareFiles(std::deque<FLS_IMAGE_LOCATION>* list) = 0;
  // Appends the images for the model and the PLMN (MCC followed by MNC), pre-installed ones
  // included, and sorts the whole list newest version first.
  virtual bool GetFirmwareFilesForDevice(CTString model, CTString plmn, std::deque<FLS_IMAGE_LOCATION>* list) = 0;
  // Takes over the unpacked package folder (the folder itself is moved into the database):
  // 0, or one of the error codes above. A failed import leaves the database as it was.
  virtual int AddFirmwareFile(CTString packageFolder) = 0;
  virtual bool RemoveFirmwareFile(FLS_IMAGE_LOCATION location) = 0;
  // A visible image with exactly this model and version exists.
  virtual bool HasFirmware(CTString model, CTString version) = 0;

 protected:
  IFirmwareDatabase() = default;
  ~IFirmwareDatabase() = default;  // released, never deleted through the interface
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
