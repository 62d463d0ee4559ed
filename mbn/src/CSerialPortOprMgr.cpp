/*
 * Chooses between the serial ports and the inherited vendor-specific path for tracing.
 * IdentifyDevice probes the control port and records the outcome in m_bTraceFormat, which
 * StartTrace and StopTrace then follow, so it belongs before them. The vendor-specific sink is
 * registered only when the probe fails.
 */
#include "CSerialPortOprMgr.h"

#include "CSerialDevice.h"
#include "DeviceLog.h"

namespace Korvo::Ostrand {

CSerialPortOprMgr* CSerialPortOprMgr::CreateInstance() {
  // Yields null when the existing extension is the plain vendor-specific one; no second extension
  // is created beside it.
  if (CMBNVendorSpecificOpMgr* existing = Existing()) return dynamic_cast<CSerialPortOprMgr*>(existing);
  auto* extension = new CSerialPortOprMgr();
  // The detection thread and the mediator's vendor-specific completions reach it as that
  // extension.
  Adopt(extension);
  return extension;
}

CSerialPortOprMgr::~CSerialPortOprMgr() {
  if (m_serialDevice != nullptr) m_serialDevice->StopTrace();
  delete m_serialDevice;
}

void CSerialPortOprMgr::ReleaseInstance() { CMBNVendorSpecificOpMgr::ReleaseInstance(); }

bool CSerialPortOprMgr::IdentifyDevice(const std::u16string& interfaceId) {
  bool controlPortOpened = false;
  {
    // The probe device is gone before StartTrace opens the same ports through its own.
    CSerialDevice device;
    if (device.InitializeSerialPortInterface()) {
      controlPortOpened = device.PortInterface()->OpenControlPort();
      device.PortInterface()->ClosePorts();
    }
  }
  m_bTraceFormat = !controlPortOpened;
  if (controlPortOpened) return true;
  if (Initialize()) StartDeviceDetection(interfaceId);
  return false;
}

HRESULT CSerialPortOprMgr::Reboot(const std::u16string&) { return S_OK; }

bool CSerialPortOprMgr::StartTrace(const std::u16string& interfaceId, CTraceWriter* writer) {
  if (m_bTraceFormat) return CMBNVendorSpecificOpMgr::StartTrace(interfaceId, writer);
  if (m_serialDevice != nullptr) m_serialDevice->StopTrace();
  delete m_serialDevice;
  m_serialDevice = new CSerialDevice();
  return m_serialDevice->StartTrace(writer);
}

bool CSerialPortOprMgr::StopTrace(const std::u16string& interfaceId) {
  if (m_bTraceFormat) return CMBNVendorSpecificOpMgr::StopTrace(interfaceId);
  // False when no serial trace was ever started, unlike the vendor-specific path, which returns
  // true.
  return m_serialDevice != nullptr && m_serialDevice->StopTrace();
}

}  // namespace Korvo::Ostrand
