// The vendor-specific extension: raw MBIM firmware-service commands, the detection threads and
// the trace driver reader.
#include "CMBNVendorSpecificOpMgr.h"

#include "CWin7TraceReader.h"
#include "DeviceLog.h"
#include "MbimVendorCommand.h"
#include "MbnDevice/DeviceLibraryTimings.h"
#include "platform/sync/wait.h"

namespace Korvo::Ostrand {
namespace {

// These are indexes into the vendor command table, not the command ids sent to the modem;
// SendMBIMMessage looks up the id by index.
constexpr int kQueryFirmwareService = 0;
constexpr int kRebootCommand = 1;

// Guards the pointer below, not the object: a caller of Existing must still make sure that nobody
// releases the instance while it is in use.
std::mutex g_instanceLock;
CMBNVendorSpecificOpMgr* g_instance = nullptr;

}  // namespace

CMBNVendorSpecificOpMgr* CMBNVendorSpecificOpMgr::Existing() {
  std::lock_guard lock(g_instanceLock);
  return g_instance;
}

void CMBNVendorSpecificOpMgr::Adopt(CMBNVendorSpecificOpMgr* extension) {
  std::lock_guard lock(g_instanceLock);
  g_instance = extension;
}

// Manual-reset and initially unset: a single SetEvent wakes every detection thread and stays set
// for those that have not reached their wait yet.
CMBNVendorSpecificOpMgr::CMBNVendorSpecificOpMgr() : m_hStopDetection(platform::sync::CreateEvent(true, false)) {}

CMBNVendorSpecificOpMgr* CMBNVendorSpecificOpMgr::CreateInstance() {
  CMBNVendorSpecificOpMgr* extension = nullptr;
  {
    std::lock_guard lock(g_instanceLock);
    if (g_instance != nullptr) return g_instance;
    g_instance = extension = new CMBNVendorSpecificOpMgr();
  }
  // Runs outside the lock, because g_instanceLock is not recursive and both Existing and
  // ReleaseInstance take it. A failed start is withdrawn and deleted through ReleaseInstance.
  if (!extension->Initialize()) {
    extension->ReleaseInstance();
    return nullptr;
  }
  return extension;
}

bool CMBNVendorSpecificOpMgr::Initialize() {
  m_mediator = CMBNDeviceMediator::GetInstance();
  if (m_mediator == nullptr) {
    MBN_LOG_ERROR("CMBNDeviceMediator::GetInstance() returned NULL!");
    return false;
  }
  // Starts as a failure, so a message that leaves the result untouched counts as a failed
  // registration.
  HRESULT registration = E_FAIL;
  m_mediator->Receive(kMsgRegisterVendorEvents, &registration);
  return SUCCEEDED(registration);
}

CMBNVendorSpecificOpMgr::~CMBNVendorSpecificOpMgr() { ReleaseVendorSpecific(); }

void CMBNVendorSpecificOpMgr::ReleaseVendorSpecific() {
  // Detection threads end at their next pause; then the sink goes, and with it every completion.
  platform::sync::SetEvent(m_hStopDetection);
  // The list is swapped out so that the joins run without m_threadsLock held.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_threadsLock);
    threads.swap(m_detectionThreads);
  }
  for (std::thread& thread : threads) thread.join();
  // The mediator is still null when Initialize never ran, as in the serial extension while it
  // traces over the ports.
  if (m_mediator != nullptr) m_mediator->Receive(kMsgUnregisterVendorEvents, nullptr);
  m_mediator = nullptr;
  {
    std::lock_guard lock(m_readerLock);
    delete m_traceReader;
    m_traceReader = nullptr;
  }
  std::lock_guard lock(m_requestsLock);
  m_pendingRequests.clear();
  // Closed only after the joins above, since the detection threads wait on this handle.
  if (m_hStopDetection != nullptr) platform::CloseHandle(m_hStopDetection);
  m_hStopDetection = nullptr;
}

// The global pointer is cleared before the delete, so Existing cannot hand out a dying object. The
// object must come from new and must not be touched after this call; the virtual destructor also
// covers the serial extension.
void CMBNVendorSpecificOpMgr::ReleaseInstance() {
  {
    std::lock_guard lock(g_instanceLock);
    if (g_instance == this) g_instance = nullptr;
  }
  ForgetInstance(this);
  delete this;
}

// False means "not known yet": a positive result arrives later as kMsgDeviceIdentified, sent from
// ProcessResponseFromDevice.
bool CMBNVendorSpecificOpMgr::IdentifyDevice(const std::u16string& interfaceId) {
  StartDeviceDetection(interfaceId);
  return false;
}

// Each call adds a thread, and finished ones stay in the list until ReleaseVendorSpecific joins
// them.
void CMBNVendorSpecificOpMgr::StartDeviceDetection(const std::u16string& interfaceId) {
  std::lock_guard lock(m_threadsLock);
  m_detectionThreads.emplace_back(&CMBNVendorSpecificOpMgr::DetectionThread, this, interfaceId);
}

bool CMBNVendorSpecificOpMgr::HasReply(ULONG requestId) {
  std::lock_guard lock(m_requestsLock);
  const auto found = m_pendingRequests.find(requestId);
  return found != m_pendingRequests.end() && found->second.hasReply;
}

// Sends one query per round, then pauses. The pause doubles as the stop check and as the time
// allowed for the reply. With detectionRounds at 3 and no reply, it sends three queries, pauses
// three times and logs 3; a good reply during the first pause ends it with 1.
void CMBNVendorSpecificOpMgr::DetectionThread(std::u16string interfaceId) {
  const DeviceLibraryTimings timings = GetDeviceLibraryTimings();
  int rounds = 0;
  while (rounds < timings.detectionRounds) {
    ++rounds;
    ULONG requestId = 0;
    const bool sent = SendMBIMMessage(interfaceId, kQueryFirmwareService, &requestId) == 0;
    if (platform::sync::WaitForSingleObject(m_hStopDetection, timings.detectionRetryMs) == WAIT_OBJECT_0) break;
    if (sent && HasReply(requestId)) break;
  }
  MBN_LOG_TRACE("Tries attempted: %d", rounds);
}

HRESULT CMBNVendorSpecificOpMgr::Reboot(const std::u16string& interfaceId) {
  // A reboot that never reached the modem is a failed reboot.
  return SendMBIMMessage(interfaceId, kRebootCommand) == 0 ? S_OK : E_FAIL;
}

// An unknown index is refused before the mediator is asked for anything. `requestIdOut` is written
// only on success, and success means the platform took the request, not that the modem answered.
int CMBNVendorSpecificOpMgr::SendMBIMMessage(const std::u16string& interfaceId, int index, ULONG* requestIdOut) {
  const std::optional<mbn::Bytes> message = BuildVendorCommand(index);
  if (!message) {
    MBN_LOG_ERROR("Invalid command index: %d", index);
    return 1;
  }
  const VendorCommand& command = VendorCommandAt(index);
  if (m_mediator == nullptr) return 1;
  PAYLOAD_QUERYINTERFACE query{interfaceId, MbnIid::IMbnVendorSpecificOperation, nullptr};
  // The mediator fills in query.vendorSpecific. If it stays null, hr keeps E_FAIL and the call
  // ends in the same error path as a refused request.
  m_mediator->Receive(kMsgQueryInterface, &query);
  HRESULT hr = E_FAIL;
  ULONG requestId = 0;
  if (query.vendorSpecific != nullptr) {
    // The record is made under the lock the completion takes, so a fast reply finds it.
    std::lock_guard lock(m_requestsLock);
    hr = query.vendorSpecific->SetVendorSpecific(*message, &requestId);
    if (SUCCEEDED(hr)) {
      MBN_LOG_TRACE("VendorSpecific Request ID: %d", requestId);
      RequestRecord& record = m_pendingRequests[requestId];
      record.index = index;
      record.interfaceId = interfaceId;
      record.sentTicks = platform::sync::GetTickCount();
    }
  }
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnVendorSpecificOperation::SetVendorSpecific(%d, %d) failed with: %x", command.cid,
                  command.commandType, hr);
    return 1;
  }
  if (requestIdOut != nullptr) *requestIdOut = requestId;
  return 0;
}

// Stores a copy of the reply in the record that SendMBIMMessage made. Null data or an unknown id
// is logged and leaves the records as they were.
void CMBNVendorSpecificOpMgr::OnVendorSpecificComplete(ULONG requestId, const mbn::Bytes* data) {
  if (data == nullptr) {
    MBN_LOG_ERROR("VendorSpecific data for request(%d) is NULL", requestId);
    return;
  }
  {
    std::lock_guard lock(m_requestsLock);
    const auto found = m_pendingRequests.find(requestId);
    if (found == m_pendingRequests.end()) {
      MBN_LOG_ERROR("Request(%d) is not in the list of pending requests", requestId);
      return;
    }
    found->second.reply = *data;
    found->second.hasReply = true;
  }
  // Called after the lock scope has closed, because it takes the same non-recursive mutex.
  ProcessResponseFromDevice(requestId);
}

// Judges the reply under the lock but tells the mediator after releasing it, so handling of that
// message may send further commands without a deadlock.
void CMBNVendorSpecificOpMgr::ProcessResponseFromDevice(ULONG requestId) {
  std::u16string interfaceId;
  {
    std::lock_guard lock(m_requestsLock);
    const auto found = m_pendingRequests.find(requestId);
    if (found == m_pendingRequests.end()) {
      MBN_LOG_ERROR("Request(%d) is not in the list of pending requests", requestId);
      return;
    }
    RequestRecord& record = found->second;
    // Replies to other commands, such as a reboot, stay in their record unexamined.
    if (record.index != kQueryFirmwareService) return;
    // ProcessResponseForQueryFirmwareService. A refused reply is dropped, so the detection
    // thread asks again until its rounds are used up.
    const ReplyVerdict verdict = ExamineFirmwareServiceReply(record.reply);
    switch (verdict) {
      case ReplyVerdict::kBadSize:
        MBN_LOG_ERROR("Response Size(%d) is too large", static_cast<int>(record.reply.size()));
        break;
      case ReplyVerdict::kFailedStatus:
        MBN_LOG_ERROR("Vendor Specific request failed with: %d", static_cast<int>(record.reply[40]));
        break;
      case ReplyVerdict::kWrongType:
        // Only the lowest and highest bytes of the little-endian type are logged: bytes 03 00 00
        // 80 give 80000003.
        MBN_LOG_ERROR("Incorrect MessageType: %x", static_cast<unsigned>(record.reply[0]) |
                                                       static_cast<unsigned>(record.reply[3]) << 24);
        break;
      case ReplyVerdict::kWrongService:
        MBN_LOG_ERROR("DeviceServiceID from the response does not match the request");
        break;
      case ReplyVerdict::kBufferTooLarge:
        // Joins the low two bytes of the length, little-endian: 0x10 and 0x02 give 16 + 512 = 528.
        MBN_LOG_ERROR("Buffer size: %d, Response Size: %d", static_cast<int>(kMaxInformationBufferBytes),
                      static_cast<int>(record.reply[44] | record.reply[45] << 8));
        break;
      case ReplyVerdict::kIdentified:
        interfaceId = record.interfaceId;
        break;
    }
    if (verdict != ReplyVerdict::kIdentified) {
      record.reply.clear();
      record.hasReply = false;
      return;
    }
  }
  m_mediator->Receive(kMsgDeviceIdentified, &interfaceId);
}

// The writer is set before the thread starts, and the pause gives the thread time to open the
// driver device before the result is read. m_readerLock is held throughout, so a StopTrace from
// another thread waits for the pause to end. After a false result the reader remains until the
// next start or stop.
bool CMBNVendorSpecificOpMgr::StartTrace(const std::u16string&, CTraceWriter* writer) {
  std::lock_guard lock(m_readerLock);
  // A reader thread runs once: a running one is stopped, and every start gets a new reader.
  delete m_traceReader;
  m_traceReader = new CWin7TraceReader();
  m_traceReader->SetTraceWriter(writer);
  m_traceReader->StartThread();
  platform::sync::Sleep(GetDeviceLibraryTimings().driverStartPauseMs);
  return m_traceReader->IsDeviceOpen();
}

bool CMBNVendorSpecificOpMgr::StopTrace(const std::u16string&) {
  std::lock_guard lock(m_readerLock);
  // With no reader held, a new one is made so that StopThread still runs.
  if (m_traceReader == nullptr) m_traceReader = new CWin7TraceReader();
  m_traceReader->StopThread();
  delete m_traceReader;
  m_traceReader = nullptr;
  return true;
}

}  // namespace Korvo::Ostrand
