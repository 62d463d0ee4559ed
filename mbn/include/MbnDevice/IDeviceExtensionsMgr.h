// The operating-system-specific way to the modem's firmware and trace functions.
#pragma once

#include <string>

#include "platform/types.h"

class CTraceWriter;

namespace Korvo::Ostrand {

class IDeviceExtensionsMgr {
 public:
  // Which form the trace data takes; the trace library picks the trace file's extension by it.
  bool m_bTraceFormat = false;

  // The process's extension, created on first use: on Windows 8 and later the device-services
  // extension whatever the type; on Windows 7 none for type 100, the vendor-specific extension
  // for type 1 and the serial extension for any other type.
  static IDeviceExtensionsMgr* GetInstance(int type);

  // Deletes the extension; the next GetInstance creates a new one.
  virtual void ReleaseInstance() = 0;
  // True when the interface is the maker's modem and may be used now.
  virtual bool IdentifyDevice(const std::u16string& interfaceId) = 0;
  virtual HRESULT Reboot(const std::u16string& interfaceId) = 0;
  virtual bool StartTrace(const std::u16string& interfaceId, CTraceWriter* writer) = 0;
  virtual bool StopTrace(const std::u16string& interfaceId) = 0;

 protected:
  IDeviceExtensionsMgr() = default;
  virtual ~IDeviceExtensionsMgr() = default;
  // Clears the process's extension when it is this one (called by the destructors' owners).
  static void ForgetInstance(IDeviceExtensionsMgr* extension);
};

}  // namespace Korvo::Ostrand
