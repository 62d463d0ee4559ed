// Finding the configured modem's ports and running the serial trace on them.
#include "CSerialDevice.h"

#include "DeviceLog.h"
#include "Mendrake/CSupportDevice.h"
#include "platform/serial/ports.h"
#include "platform/text/codec.h"

namespace Korvo::Ostrand {

// Deleting the port interface also stops its reader thread and closes its ports.
CSerialDevice::~CSerialDevice() { delete m_portInterface; }

// Takes the first device named "Modem", else the device at index 0. With devices "A" and "Modem"
// it picks index 1; with "A" and "B" it picks "A". Only the names are resolved here; no port is
// opened.
bool CSerialDevice::InitializeSerialPortInterface() {
  if (Parvell::GetSupportDeviceCount() < 1) return false;
  CSupportDevice* chosen = nullptr;
  for (int i = 0; i < Parvell::GetSupportDeviceCount(); ++i) {
    CSupportDevice* device = Parvell::GetSupportedDevice(i);
    if (device != nullptr && device->GetName() == u"Modem") {
      chosen = device;
      break;
    }
  }
  if (chosen == nullptr) chosen = Parvell::GetSupportedDevice(0);
  if (chosen == nullptr) return false;
  m_modemFriendlyName = static_cast<std::u16string>(chosen->GetFriendlyName());
  m_dataPortFriendlyName = static_cast<std::u16string>(chosen->GetCOMPortName());
  if (!GetCommunicationsPort("Modem", &m_controlPortName) || !GetCommunicationsPort("Ports", &m_dataPortName)) {
    return false;
  }
  // The old interface goes first: its destructor ends the reader and frees the ports, which the
  // new one may need to open.
  delete m_portInterface;
  m_portInterface = new CSerialPortInterface(m_controlPortName, m_dataPortName);
  return true;
}

// Looks for the first port of the given class whose friendly name equals the configured one. The
// class also selects that name, so InitializeSerialPortInterface must have filled both friendly
// names before.
bool CSerialDevice::GetCommunicationsPort(const char* deviceClass, std::u16string* portName) {
  const std::string wantedClass = deviceClass;
  std::u16string nameToMatch;
  if (wantedClass == "Modem") {
    nameToMatch = m_modemFriendlyName;
  } else if (wantedClass == "Ports") {
    nameToMatch = m_dataPortFriendlyName;
  } else {
    return false;
  }
  // Without a match the name stays empty, and the later open gets the bare device prefix.
  portName->clear();
  int index = 0;
  for (const platform::serial::PortInfo& port : platform::serial::EnumeratePorts()) {
    if (port.deviceClass != wantedClass || port.friendlyName.empty()) continue;
    const std::u16string friendlyName = platform::text::Utf8ToUtf16(port.friendlyName);
    MBN_LOG_TRACE("Enumeration %s%d - FriendlyName: %S - Port: %s", deviceClass, index++, friendlyName.c_str(),
                  port.portName.c_str());
    // Exact text: a name that differs by case is another device.
    if (friendlyName == nameToMatch) {
      *portName = platform::text::Utf8ToUtf16(port.portName);
      break;
    }
  }
  // The enumeration ran: an unmatched name shows later as a port that cannot be opened.
  return true;
}

bool CSerialDevice::StartTrace(CTraceWriter* writer) {
  if (!InitializeSerialPortInterface()) {
    MBN_LOG_ERROR("InitializeSerialPortInterface() failed");
    return false;
  }
  MBN_LOG_TRACE("After InitializeSerialPortInterface()");
  // Each step needs the one before: the first failure ends the start and closes what opened.
  bool ok = m_portInterface->OpenControlPort();
  if (ok) {
    MBN_LOG_TRACE("After OpenControlPort()");
    ok = m_portInterface->OpenTraceDataPort();
  }
  if (ok) {
    MBN_LOG_TRACE("After OpenTraceDataPort()");
    ok = m_portInterface->InitializeCommPorts();
  }
  if (ok) {
    MBN_LOG_TRACE("After InitializeCommPorts()");
    ok = m_portInterface->StartTraceReadThread(writer);
  }
  if (!ok) {
    // The port interface object itself is kept, so a later StopTrace still finds it.
    m_portInterface->ClosePorts();
    return false;
  }
  MBN_LOG_TRACE("After StartTraceReadThread()");
  return true;
}

// Succeeds even if no trace was started. The thread is stopped before the ports close, because the
// reader uses the data port and the trace-off command needs the control port.
bool CSerialDevice::StopTrace() {
  if (m_portInterface == nullptr) return true;
  m_portInterface->StopTraceReadThread();
  m_portInterface->ClosePorts();
  return true;
}

}  // namespace Korvo::Ostrand
