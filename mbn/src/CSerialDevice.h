// The modem's AT control port and trace data port as serial devices: found by the friendly
// names of the configured supported device, switched into trace mode with an AT command on the
// control port and read from the data port by a reader thread.
#pragma once

#include <atomic>
#include <string>

#include "platform/serial/serial.h"

class CTraceWriter;

namespace Korvo::Ostrand {

inline constexpr char16_t kDevicePrefix[] = u"\\\\.\\";
inline constexpr char kTraceOnCommand[] = "at+trace=1\r";
inline constexpr char kTraceOffCommand[] = "at+trace=0\r";
inline constexpr DWORD kTraceCommandBytes = 11;
inline constexpr DWORD kSerialBufferBytes = 512;

// Shared with the reader thread.
struct SerialReaderRecord {
  HANDLE thread = nullptr;
  std::atomic<bool> stop{false};
  HANDLE dataPort = nullptr;
  unsigned char* buffer = nullptr;
  std::atomic<bool> finished{false};
  CTraceWriter* writer = nullptr;
};

class CSerialCommReader {
 public:
  static DWORD ReadThreadFn(void* record);
};

class CSerialPortInterface {
 public:
  CSerialPortInterface(std::u16string controlPortName, std::u16string dataPortName);
  ~CSerialPortInterface();
  CSerialPortInterface(const CSerialPortInterface&) = delete;
  CSerialPortInterface& operator=(const CSerialPortInterface&) = delete;

  bool OpenControlPort();
  bool OpenTraceDataPort();
  bool InitializeCommPorts();
  bool SetupDataControlBlock(HANDLE port);
  bool StartTraceReadThread(CTraceWriter* writer);
  bool StopTraceReadThread();
  // Closes whichever port handles are open.
  void ClosePorts();

 private:
  HANDLE m_controlPort = nullptr;
  HANDLE m_dataPort = nullptr;
  std::u16string m_controlPortName;
  std::u16string m_dataPortName;
  DCB m_dataPortDcb{};
  unsigned char* m_buffer = nullptr;
  SerialReaderRecord m_reader;
};

class CSerialDevice {
 public:
  CSerialDevice() = default;
  virtual ~CSerialDevice();
  CSerialDevice(const CSerialDevice&) = delete;
  CSerialDevice& operator=(const CSerialDevice&) = delete;

  virtual bool StartTrace(CTraceWriter* writer);
  virtual bool StopTrace();
  // Kept for the interface's shape; nothing calls it.
  virtual void SetPortParameters(int, int, int) {}
  // Finds the configured modem's two ports and makes the port interface for them.
  virtual bool InitializeSerialPortInterface();

  CSerialPortInterface* PortInterface() { return m_portInterface; }

 private:
  bool GetCommunicationsPort(const char* deviceClass, std::u16string* portName);

  CSerialPortInterface* m_portInterface = nullptr;
  std::u16string m_modemFriendlyName;
  std::u16string m_dataPortFriendlyName;
  std::u16string m_controlPortName;
  std::u16string m_dataPortName;
};

}  // namespace Korvo::Ostrand
