// The device extension of Windows 7 for the firmware engine: raw MBIM commands to the modem's
// firmware service through the platform's vendor-specific operation. A detection thread per
// interface queries the service; the reply names the interface the maker's modem.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MbnDevice/CMBNDeviceMediator.h"
#include "MbnDevice/IDeviceExtensionsMgr.h"

class CWin7TraceReader;

namespace Korvo::Ostrand {

class CMBNVendorSpecificOpMgr : public IDeviceExtensionsMgr {
 public:
  static CMBNVendorSpecificOpMgr* CreateInstance();
  // The process's vendor-specific extension (or the serial one built on it), or null.
  static CMBNVendorSpecificOpMgr* Existing();

  void ReleaseInstance() override;
  bool IdentifyDevice(const std::u16string& interfaceId) override;
  HRESULT Reboot(const std::u16string& interfaceId) override;
  bool StartTrace(const std::u16string& interfaceId, CTraceWriter* writer) override;
  bool StopTrace(const std::u16string& interfaceId) override;

  // Mediator message 6.
  void OnVendorSpecificComplete(ULONG requestId, const mbn::Bytes* data);
  // 0 on success, 1 on failure.
  int SendMBIMMessage(const std::u16string& interfaceId, int index, ULONG* requestId = nullptr);

 protected:
  CMBNVendorSpecificOpMgr();
  ~CMBNVendorSpecificOpMgr() override;
  // Registers the vendor-specific sink; true when that succeeded.
  bool Initialize();
  void StartDeviceDetection(const std::u16string& interfaceId);
  // Makes `extension` the process's vendor-specific extension.
  static void Adopt(CMBNVendorSpecificOpMgr* extension);
  void ReleaseVendorSpecific();

 private:
  struct RequestRecord {
    int index = 0;
    std::u16string interfaceId;
    DWORD sentTicks = 0;
    mbn::Bytes reply;
    bool hasReply = false;
  };

  void DetectionThread(std::u16string interfaceId);
  void ProcessResponseFromDevice(ULONG requestId);
  bool HasReply(ULONG requestId);

  std::map<ULONG, RequestRecord> m_pendingRequests;
  CMBNDeviceMediator* m_mediator = nullptr;
  std::mutex m_requestsLock;
  std::mutex m_threadsLock;
  std::vector<std::thread> m_detectionThreads;
  HANDLE m_hStopDetection = nullptr;
  CWin7TraceReader* m_traceReader = nullptr;
  std::mutex m_readerLock;
};

}  // namespace Korvo::Ostrand
