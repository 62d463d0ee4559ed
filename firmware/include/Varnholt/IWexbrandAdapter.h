// The download adapter as the firmware core and the database see it: the interface behind which
// the outside download library sits, the version properties of an image, and the mediator
// messages and payload records that pass between the adapter and the download sequence. The core's
// own messages (image versions, reboot, progress) are in FirmwareVersionPayload.h.
#pragma once

#include <string>

#include "Mendrake/CTString.h"
#include "Mendrake/Interfaces.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

// Messages the adapter's mediator accepts (from the download sequence and the library's callback).
enum AdapterMessage : int {
  kMsgCheckReturnCode = 0,  // PAYLOAD_CHECKRETURNCODE*
  kMsgOpenComPort = 1,      // PAYLOAD_OPENCOMPORT*
  kMsgBootDevice = 2,       // PAYLOAD_BOOTDEVICE*
  kMsgGetChannel = 3,       // unsigned char* (out)
  kMsgProgress = 4,         // const char* progress text (percent in decimal digits)
  kMsgResetTarget = 5,      // bool* (out)
  kMsgCloseComPort = 6,     // no payload
};

// The size of every status-text buffer handed to the download library.
inline constexpr int kStatusTextSize = 500;

// Result fields start false; the adapter sets them.
struct PAYLOAD_CHECKRETURNCODE {
  int m_Code = 0;
  char* m_pStatusText = nullptr;  // a buffer of kStatusTextSize bytes
  bool m_bResult = false;
};

struct PAYLOAD_OPENCOMPORT {
  CTString m_PortName;
  bool m_bResult = false;
};

struct PAYLOAD_BOOTDEVICE {
  std::string m_BootFile;  // narrow (UTF-8) path of the file the modem is booted with
  bool m_bResult = false;
};

// The parts of one firmware version text. Created on the heap by the adapter; the receiver
// deletes it.
class IFirmwareProperties {
 public:
  virtual CTString GetModel() const = 0;
  virtual CTString GetMajorVersion() const = 0;  // 4 characters
  virtual CTString GetMinorVersion() const = 0;  // 5 characters
  virtual CTString GetVersionTag() const = 0;
  virtual ~IFirmwareProperties() = default;
};

// Comparison results: 1 the left version is newer, -1 older, 0 the same, 100 a version text
// cannot be read, -100 the firmware is for another model.
inline constexpr int kVersionNewer = 1;
inline constexpr int kVersionSame = 0;
inline constexpr int kVersionOlder = -1;
inline constexpr int kVersionUnreadable = 100;
inline constexpr int kVersionOtherModel = -100;

class IWexbrandAdapter {
 public:
  // Unloads the download library and frees the adapter; no pointer to it is used afterwards.
  virtual void Release() = 0;
  // Null when the text holds no readable version.
  virtual IFirmwareProperties* CreateFirmwareProperties(const char* versionText, CTString tag) = 0;
  // Null when the image's version texts cannot be read.
  virtual IFirmwareProperties* GetFirmwareProperties(CTString imageFile) = 0;
  // The image's version word; empty on failure.
  virtual CTString GetFirmwareVersionText(CTString imageFile) = 0;
  virtual int CompareWithFirmwareFile(const char* versionText, CTString imageFile) = 0;
  virtual int CompareFirmwareFiles(CTString firstImageFile, CTString secondImageFile) = 0;
  // Puts the image on the modem; runs on the firmware update thread.
  virtual bool DownloadFirmware(CTString imageFile) = 0;
  virtual int CompareVersionTexts(CTString left, CTString right) = 0;

 protected:
  IWexbrandAdapter() = default;
  ~IWexbrandAdapter() = default;  // released, never deleted through the interface
};

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
