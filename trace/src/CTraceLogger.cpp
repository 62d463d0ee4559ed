#include "CTraceLogger.h"

#include <ctime>

#include "CDeviceMgr.h"
#include "CEmail.h"
#include "CTraceDispatch.h"
#include "Mendrake/Parvell.h"
#include "SingletonSlot.h"
#include "SollwickLog.h"
#include "TraceFileNames.h"
#include "TraceFolder.h"
#include "TraceLibraryState.h"
#include "TraceLibraryTimings.h"
#include "platform/error/hresult.h"
#include "platform/error/last_error.h"
#include "platform/sync/wait.h"

namespace {

// The trace stop reason for a trace file that cannot be opened or written.
constexpr int kFileError = 5;
constexpr int kTraceNotStarted = 1;
// Blocks in a row that left the file's size unchanged before the file counts as unwritable.
constexpr int kUnwrittenBlocksReported = 2;

SingletonSlot<CTraceLogger> g_instance;

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

int TraceFormatOfDevice() {
  DEVICE_INFORMATION info;
  if (CDeviceMgr* adapter = CDeviceMgr::GetInstance()) adapter->GetDeviceInformation(&info);
  return info.m_TraceFormat;
}

void NotifyDispatcher(int reason) {
  if (CTraceDispatch* dispatcher = CTraceDispatch::Existing()) dispatcher->ErrorNotify(eTraceError, reason);
}

}  // namespace

CTraceLogger* CTraceLogger::GetInstance() {
  return g_instance.GetOrMake([] { return new CTraceLogger(); });
}

CTraceLogger::CTraceLogger()
    : CThread(GetTraceLibraryTimings().loggerStartPauseMs), m_file(std::make_unique<CFileIo>()) {}

CTraceLogger::~CTraceLogger() {
  // Run stops the device trace before it ends; only then may the writer and its file go.
  StopThread();
  std::uint64_t position = 0;
  const bool wasOpen = m_file->IsFileOpen();
  if (wasOpen) m_file->GetPosition(position);
  m_file->Close();
  // Only a file this trace opened and left empty is removed: never one that failed to open.
  if (wasOpen && position == 0) {
    m_file->DeleteFileW();
    ProcessTraceState().Forget(CTString(m_file->GetFileName()));
  }
  g_instance.Forget(this);
}

void CTraceLogger::Run() {
  m_writer.m_pFile = m_file.get();
  m_writer.m_pSizeCallback = &CTraceLogger::OnTraceData;
  m_traceFormat = TraceFormatOfDevice();

  bool opened = false;
  if (!m_fileName.IsEmpty()) {
    opened = m_file->Open(static_cast<std::string>(m_fileName), true) == S_OK;
    if (!opened) ReportFileError(static_cast<std::string>(m_fileName).c_str(), Parvell::GetSharedErrorText());
  } else {
    opened = CreateLogName();
  }
  if (!opened) return;

  CDeviceMgr* adapter = CDeviceMgr::GetInstance();
  if (adapter != nullptr && adapter->StartTrace(&m_writer)) {
    CEmail::GetInstance();
    ProcessTraceState().Remember(m_fileName);
    for (;;) {
      const DWORD waited = platform::sync::WaitForSingleObject(GetStopEvent(), GetTraceLibraryTimings().loggerWaitStepMs);
      if (waited == WAIT_OBJECT_0) break;
      if (waited == WAIT_FAILED) {
        const DWORD error = platform::error::GetLastError();
        SOLLWICK_LOG_ERROR("error %d - %s", error, Parvell::GetWin32ErrorStr(error));
        platform::sync::Sleep(GetTraceLibraryTimings().loggerWaitStepMs);
      }
    }
    adapter->StopTrace();
  } else {
    SOLLWICK_LOG_ERROR("Start Trace Command failed");
    NotifyDispatcher(kTraceNotStarted);
  }
}

bool CTraceLogger::CreateLogName() {
  const std::u16string folder = Parvell::GetTraceDir();
  if (folder.empty()) {
    // Without a configured folder the name would land at the root of the drive.
    ReportFileError("", "no trace folder is configured");
    return false;
  }
  const std::string folderUtf8 = static_cast<std::string>(CTString(folder));
  MakeTraceFolder(folderUtf8);
  std::string path = folderUtf8 + "\\" + trace_names::NewTraceName(LocalTimeNow(), m_traceFormat);
  // Names count seconds: a trace started within the second of the last one waits for the next.
  while (CFileIo::FileExists(path.c_str())) {
    platform::sync::Sleep(GetTraceLibraryTimings().nameRetryPauseMs);
    path = folderUtf8 + "\\" + trace_names::NewTraceName(LocalTimeNow(), m_traceFormat);
  }
  m_fileName = CTString(path);
  const bool opened = m_file->Open(path, true) == S_OK;
  SOLLWICK_LOG_ERROR("Create Trace File = %s", path.c_str());
  if (!opened) ReportFileError(path.c_str(), Parvell::GetSharedErrorText());
  return opened;
}

void CTraceLogger::OnTraceData(int size) {
  if (CTraceLogger* logger = g_instance.Get()) logger->HandleTraceData(size);
}

void CTraceLogger::HandleTraceData(int size) {
  std::lock_guard lock(m_dataLock);
  const auto current = static_cast<std::uint32_t>(size);
  // The writer tells only the size: a block that left it unchanged was not written, or was
  // empty. An empty block may come alone; a full disk fails every block after it.
  m_unchangedBlocks = current == m_lastSize ? m_unchangedBlocks + 1 : 0;
  if (m_unchangedBlocks == kUnwrittenBlocksReported) {
    ReportFileError(m_file->GetFileName().c_str(), "trace blocks could not be written (disk full?)");
  }
  m_lastSize = current;
  SendFileSize(size);
  if (Parvell::IsTraceSplitEnabled()) SplitIfNeeded();
  SendFileSize(size);
}

void CTraceLogger::SplitIfNeeded() {
  if (m_splitFailed) return;
  std::uint64_t position = 0;
  m_file->GetPosition(position);
  const trace_names::PathParts current = trace_names::SplitPath(m_file->GetFileName());
  TraceLibraryState& state = ProcessTraceState();
  if (state.splitCounter == 0) state.splitBase = current.base;
  if (position <= Parvell::GetTraceAppLogSizeLimit()) return;

  const int counter = state.splitCounter + 1;
  const std::string partName = trace_names::SplitPartName(current, state.splitBase, counter);
  // The next part is opened before the current one is let go: should it fail, the blocks go
  // on into the current file and the trace ends with the error.
  auto part = std::make_unique<CFileIo>();
  if (part->Open(partName, true) != S_OK) {
    m_splitFailed = true;
    ReportFileError(partName.c_str(), Parvell::GetSharedErrorText());
    return;
  }
  state.splitCounter = counter;
  m_file->Close();
  m_file = std::move(part);
  m_writer.m_pFile = m_file.get();
  m_lastSize = 0;
  m_unchangedBlocks = 0;
  CEmail::GetInstance();
  state.Remember(CTString(partName));
}

void CTraceLogger::SendFileSize(int size) {
  CTraceDispatch* dispatcher = CTraceDispatch::Existing();
  if (dispatcher == nullptr) return;
  DispatchObj* event = dispatcher->GetUIDispatchObject();
  if (event == nullptr) return;
  event->SetCode(uiTraceFileSize);
  event->SetParam(prmTraceFileSize, size);
  dispatcher->SendUIDispatchEvent(event, false);
}

void CTraceLogger::ReportFileError(const char* path, const char* reason) {
  SOLLWICK_LOG_ERROR("File: %s - %s", path, reason);
  if (m_fileErrorReported) return;
  m_fileErrorReported = true;
  NotifyDispatcher(kFileError);
}
