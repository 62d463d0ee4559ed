// The device extension of Windows 8 and later: recognises the maker's modem by its firmware
// device service, reboots it through that service and runs the modem trace through the trace
// service, whose data session carries the trace stream.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "MbnDevice/CMBNDeviceMediator.h"
#include "MbnDevice/IDeviceExtensionsMgr.h"
#include "platform/mbn/api/managers.h"

namespace Korvo::Ostrand {

inline constexpr char16_t kFirmwareServiceId[] = u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
inline constexpr char16_t kTraceServiceId[] = u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}";
inline constexpr char16_t kUsbProfileServiceId[] = u"{FA142322-166B-4fd9-89F0-99BE90AE8E3D}";

// The system's own numbers of the commands kept in the pending map.
enum ServiceCommandKind : int { kCommandReboot = 1, kCommandTraceStart = 11, kCommandTraceStop = 12 };

class CMBNDeviceServicesMgr : public IDeviceExtensionsMgr {
 public:
  static CMBNDeviceServicesMgr* CreateInstance();
  // The process's device-services extension, or null; for the mediator.
  static CMBNDeviceServicesMgr* Existing();

  void ReleaseInstance() override;
  bool IdentifyDevice(const std::u16string& interfaceId) override;
  HRESULT Reboot(const std::u16string& interfaceId) override;
  bool StartTrace(const std::u16string& interfaceId, CTraceWriter* writer) override;
  bool StopTrace(const std::u16string& interfaceId) override;

  // Mediator messages.
  void OnGetConnectionPoint(PAYLOAD_GETCONNECTIONPOINT& payload);  // 9
  void OnOpenCommandSessionComplete(ULONG requestId);              // 10
  void OnSetCommandComplete(ULONG requestId);                      // 11
  void OnCloseCommandSessionComplete(ULONG requestId);             // 12
  void TraceData(const mbn::Bytes& data);                          // 20
  void OnSetCommandTraceNotStarted(ULONG requestId);               // 21
  void OnSetCommandGenericModemFailure(ULONG requestId);           // 22

 private:
  struct PendingRequest {
    std::shared_ptr<mbn::IMbnDeviceService> service;
    int kind = 0;
  };

  CMBNDeviceServicesMgr();
  ~CMBNDeviceServicesMgr() override;

  HRESULT InitializeDeviceServices();
  HRESULT GetService(const std::u16string& serviceId, const std::u16string& interfaceId,
                     std::shared_ptr<mbn::IMbnDeviceService>* service);
  std::shared_ptr<mbn::IMbnDeviceService> GetTraceService(const std::u16string& interfaceId);
  // The sessions and the command session of a trace start; false when the start failed.
  bool StartTraceCommand(const std::u16string& interfaceId);
  bool OpenDataSessionDSS(const std::shared_ptr<mbn::IMbnDeviceService>& service);
  HRESULT CloseDataSessionDSS(const std::shared_ptr<mbn::IMbnDeviceService>& service);
  // Opens a command session and records the request; the caller holds m_requestsLock, so the
  // completion cannot be looked up before it is recorded.
  HRESULT OpenCommandSessionLocked(const std::shared_ptr<mbn::IMbnDeviceService>& service, int kind);
  HRESULT CloseCommandSessionLocked(const std::shared_ptr<mbn::IMbnDeviceService>& service, int kind);
  HRESULT IssueServiceCommandLocked(const std::shared_ptr<mbn::IMbnDeviceService>& service, int kind);
  // A refused command: the dispatcher hears `error`, the command session is closed.
  void OnSetCommandRefused(ULONG requestId, int error);
  // S_OK when the completion came; HRESULT_FROM_WIN32 of the time-out or of the wait's error.
  HRESULT WaitForCompletionEvent(HANDLE event);
  // Resets `event`, issues the request under m_requestsLock (so its completion finds it
  // recorded) and waits for the completion outside it, logging `waitingNote` first. The
  // request's own failure, the wait's, or S_OK.
  HRESULT RequestAndWait(HANDLE event, const std::function<HRESULT()>& issue, const char* waitingNote = nullptr);

  std::shared_ptr<mbn::IMbnDeviceServicesManager> m_deviceServicesManager;
  std::shared_ptr<IConnectionPointContainer> m_connectionPointContainer;
  std::map<ULONG, PendingRequest> m_pendingRequests;
  CMBNDeviceMediator* m_mediator = nullptr;
  CTraceWriter* m_traceWriter = nullptr;
  bool m_traceOn = false;
  int m_unsentTraceBlocks = 0;
  HANDLE m_hOpenCommandSessionCompleteEvent = nullptr;
  HANDLE m_hSetCommandCompleteEvent = nullptr;
  HANDLE m_hCloseCommandSessionCompleteEvent = nullptr;
  HANDLE m_hOpenDataSessionCompleteEvent = nullptr;
  HANDLE m_hCloseDataSessionCompleteEvent = nullptr;
  // Callers' threads and platform threads meet on the pending requests and the trace-on flag.
  std::recursive_mutex m_requestsLock;
  // The writer is used and dropped under this lock, so a late block never writes through a
  // writer that StopTrace has already let go.
  std::mutex m_writerLock;
};

}  // namespace Korvo::Ostrand
