// The device-services extension's side of the sink's completions and of the trace stream.
#include "CMBNDeviceServicesMgr.h"
#include "DeviceLog.h"
#include "MbnDevice/CTraceWriter.h"
#include "Mendrake/CCmdQue.h"
#include "Mendrake/DispatchVocabulary.h"

namespace Korvo::Ostrand {
namespace {

// "Trace Data is still flowing" for the first unsent block and every 50th after it.
constexpr int kUnsentBlockLogInterval = 50;

}  // namespace

void CMBNDeviceServicesMgr::OnOpenCommandSessionComplete(ULONG requestId) {
  std::lock_guard lock(m_requestsLock);
  const auto found = m_pendingRequests.find(requestId);
  if (found == m_pendingRequests.end()) {
    MBN_LOG_ERROR("OpenCommandSessionComplete --> Request with ID(%d) is not in the list of pending requests", requestId);
    return;
  }
  const PendingRequest request = found->second;
  if (FAILED(IssueServiceCommandLocked(request.service, request.kind))) {
    CloseCommandSessionLocked(request.service, request.kind);
  }
  m_pendingRequests.erase(requestId);
}

void CMBNDeviceServicesMgr::OnSetCommandComplete(ULONG requestId) {
  std::lock_guard lock(m_requestsLock);
  const auto found = m_pendingRequests.find(requestId);
  if (found == m_pendingRequests.end()) {
    MBN_LOG_ERROR("SetCommandComplete --> Request with ID(%d) is not in the list of pending requests", requestId);
    return;
  }
  // The trace start keeps its command session open until the trace stops.
  if (!m_traceOn) CloseCommandSessionLocked(found->second.service, found->second.kind);
  m_pendingRequests.erase(requestId);
}

void CMBNDeviceServicesMgr::OnCloseCommandSessionComplete(ULONG requestId) {
  std::lock_guard lock(m_requestsLock);
  if (m_pendingRequests.erase(requestId) == 0) {
    MBN_LOG_ERROR("CloseCommandSessionComplete --> Request with ID(%d) is not in the list of pending requests",
                  requestId);
  }
}

void CMBNDeviceServicesMgr::OnSetCommandTraceNotStarted(ULONG requestId) {
  OnSetCommandRefused(requestId, errTraceNotStarted);
}

void CMBNDeviceServicesMgr::OnSetCommandGenericModemFailure(ULONG requestId) {
  OnSetCommandRefused(requestId, errGenericModemFailure);
}

void CMBNDeviceServicesMgr::OnSetCommandRefused(ULONG requestId, int error) {
  {
    std::lock_guard lock(m_requestsLock);
    const auto found = m_pendingRequests.find(requestId);
    if (found == m_pendingRequests.end()) {
      MBN_LOG_ERROR("SetCommandComplete --> Request with ID(%d) is not in the list of pending requests", requestId);
      return;
    }
    // A refused command leaves nothing running: its session is closed, so the next command of
    // the service can open one again.
    const PendingRequest request = found->second;
    m_pendingRequests.erase(found);
    if (request.kind == kCommandTraceStart) m_traceOn = false;
    CloseCommandSessionLocked(request.service, request.kind);
  }
  CCmdQue::GetInstance()->DispatchError(error);
}

void CMBNDeviceServicesMgr::TraceData(const mbn::Bytes& data) {
  std::lock_guard lock(m_writerLock);
  if (m_traceWriter != nullptr) {
    m_traceWriter->Write(data.data(), static_cast<int>(data.size()));
  } else if (m_unsentTraceBlocks++ % kUnsentBlockLogInterval == 0) {
    MBN_LOG_TRACE("Trace Data is still flowing");
  }
}

}  // namespace Korvo::Ostrand
