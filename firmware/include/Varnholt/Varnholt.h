// The firmware library as a front end sees it: the records that cross the library boundary,
// the free functions that forward to the firmware core, and Varnlet, through which a front end
// drives the library's dispatcher. Everything here is exported by its C++ name, so a program
// built against this header binds by name.
#pragma once

#include <deque>

#include "Mendrake/CTString.h"
#include "Varnholt/Varnholt_export.h"

class IDispatcher;

namespace Korvo::Ostrand::Interfaces::Varnholt {

// The mode in which a front end starts the dispatcher; any value but 0 behaves as 1.
enum ApplicationMode : int {
  AppModeFrontEnd = 0,     // the dispatcher executes every command
  AppModeCommandLine = 1,  // commands are accepted and released without being executed
};

enum UpdateFirmwareResult : int {
  UpdateRefused = -1,          // the provider and version check refused the update
  UpdateFailed = 0,            // no download, or it failed; also: no core, or (unchecked) no device
  UpdateSucceeded = 1,
  UpdateDeviceConnected = 2,   // the device has an active connection and the update was not forced
  UpdateNoDevice = 3,          // no current device (checked update only)
  UpdateNotForThisModel = 4,
};

struct VARNHOLT_EXPORT DEVICE_INFORMATION {
  DEVICE_INFORMATION();
  DEVICE_INFORMATION(const DEVICE_INFORMATION& other);
  DEVICE_INFORMATION& operator=(const DEVICE_INFORMATION& other);
  ~DEVICE_INFORMATION();

  CTString m_Model;
  CTString m_FirmwareInfo;     // as the device reports it
  CTString m_DeviceId;         // the IMEI
  CTString m_ProviderName;
  CTString m_ProviderCountry;
  CTString m_ProviderId;       // MCC (3 digits) followed by MNC
  CTString m_IMSI;             // empty without a SIM
  bool m_bSIMLocked;
};

struct VARNHOLT_EXPORT FIRMWARE_INFORMATION {
  FIRMWARE_INFORMATION();
  // From an FLS_IMAGE_LOCATION of the firmware table; null gives the empty record.
  explicit FIRMWARE_INFORMATION(void* location);
  FIRMWARE_INFORMATION(const FIRMWARE_INFORMATION& other);
  FIRMWARE_INFORMATION& operator=(const FIRMWARE_INFORMATION& other);
  ~FIRMWARE_INFORMATION();

  // By operator name, then by version: a strict weak order for sorting lists.
  static bool SortForDisplay(const FIRMWARE_INFORMATION& first, const FIRMWARE_INFORMATION& second);

  CTString m_OperatorName;     // may be empty when the operator table does not know the MCC and MNC
  CTString m_Model;
  CTString m_Version;
  CTString m_VersionTag;
  CTString m_Location;         // full path of the image file
  CTString m_MCC;
  CTString m_MNC;
  CTString m_OperatorNameKey;  // what removing a package matches images by
};

struct VARNHOLT_EXPORT FIRMWARE_RECOMMENDATION {
  FIRMWARE_RECOMMENDATION();
  FIRMWARE_RECOMMENDATION(const FIRMWARE_RECOMMENDATION& other);
  FIRMWARE_RECOMMENDATION& operator=(const FIRMWARE_RECOMMENDATION& other);
  ~FIRMWARE_RECOMMENDATION();

  int m_Type;                  // 0, 1, 2, 3, 4, 6 or 7
  CTString m_ProviderName;
  CTString m_Version;
  CTString m_Location;
  CTString m_MCC;
  CTString m_MNC;
};

// No exported function lets an exception out: one that reaches the boundary is logged and the
// function answers its failure value (false, 1 from AddFirmwareFile, UpdateFailed, null).

// Starts the dispatcher in `mode` and creates the firmware core.
VARNHOLT_EXPORT bool LoadVarnholt(ApplicationMode mode);
// Deletes the core, the command queue and the dispatcher. A firmware update that still runs
// is waited for first, so no thread of the library outlives it.
VARNHOLT_EXPORT void UnloadVarnholt();
VARNHOLT_EXPORT bool GetDeviceInformation(DEVICE_INFORMATION* information);
// The list functions append to the caller's deque.
VARNHOLT_EXPORT bool GetListOfAvailableFirmwareFiles(std::deque<FIRMWARE_INFORMATION>* list);
VARNHOLT_EXPORT bool GetListOfFirmwareFilesMatchingSIM(std::deque<FIRMWARE_INFORMATION>* list);
// 0 success, 1 the package was not unpacked, otherwise the database's error code.
VARNHOLT_EXPORT int AddFirmwareFile(CTString packagePath);
VARNHOLT_EXPORT bool RemoveFirmwareFile(FIRMWARE_INFORMATION firmware);
VARNHOLT_EXPORT bool DoesDeviceHaveThisFirmware(CTString mcc, CTString mnc, CTString firmwareFile);
VARNHOLT_EXPORT UpdateFirmwareResult UpdateFirmwareOnDevice(CTString mcc, CTString mnc, CTString firmwareFile,
                                                            bool check, bool force);
// Unchecked for provider and version; refused (4) for an image of another model whatever the
// configuration enforces, failed (0) for a file that is not a regular, readable, non-empty file.
VARNHOLT_EXPORT UpdateFirmwareResult UpdateFirmwareOnDeviceCmd(CTString firmwareFile);
VARNHOLT_EXPORT bool SuggestFirmwareForDevice(FIRMWARE_RECOMMENDATION* recommendation);
// Why this thread's last call of the functions above failed or was refused, as a phrase a front
// end can show after its own message ("the image is for model KM7560, the modem is model
// KM7360_ABCDEH1"); empty when the call succeeded or its failure has no reason to tell.
VARNHOLT_EXPORT CTString GetLastFailureReason();

}  // namespace Korvo::Ostrand::Interfaces::Varnholt

// The dispatcher road for front ends with a receiver: StartDispatch, register the receiver on
// the dispatcher it returns, DetectDevice, then the other commands; UnloadVarnholt at the end.
class VARNHOLT_EXPORT Varnlet {
 public:
  Varnlet();
  Varnlet(const Varnlet& other);
  Varnlet& operator=(const Varnlet& other);
  virtual ~Varnlet();

  // Creates the dispatcher in mode 0 when there is none; does not bind the command queue.
  static IDispatcher* GetDispatch();
  // Creates the dispatcher in `mode` when there is none (an existing one keeps its mode) and
  // binds the command queue to it.
  static IDispatcher* StartDispatch(Korvo::Ostrand::Interfaces::Varnholt::ApplicationMode mode);
  static void StopDispatch();
  static void DetectDevice();
  static void AddFirmware(const char16_t* packagePath);
  static void DeleteFirmware(Korvo::Ostrand::Interfaces::Varnholt::FIRMWARE_INFORMATION firmware);
  static void UpdateFirmware(const char16_t* mcc, const char16_t* mnc, const char16_t* firmwareFile, bool check,
                             bool force);
  static void SetIsUpdateValue(bool value);
  static void UnloadVarnholt();

 protected:
  static void ReleaseCmdQue();
};
