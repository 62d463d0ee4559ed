// The device extension of Windows 7 for the trace library: the trace through the modem's AT
// control port and trace data port when they are present, else the vendor-specific path with
// the trace driver device.
#pragma once

#include "CMBNVendorSpecificOpMgr.h"

namespace Korvo::Ostrand {

class CSerialDevice;

class CSerialPortOprMgr : public CMBNVendorSpecificOpMgr {
 public:
  static CSerialPortOprMgr* CreateInstance();

  void ReleaseInstance() override;
  bool IdentifyDevice(const std::u16string& interfaceId) override;
  HRESULT Reboot(const std::u16string& interfaceId) override;
  bool StartTrace(const std::u16string& interfaceId, CTraceWriter* writer) override;
  bool StopTrace(const std::u16string& interfaceId) override;

 private:
  CSerialPortOprMgr() = default;
  ~CSerialPortOprMgr() override;

  CSerialDevice* m_serialDevice = nullptr;
};

}  // namespace Korvo::Ostrand
