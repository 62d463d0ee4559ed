#include "CTraceLogger.h"

#include <ctime>
#include <utility>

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
#include "platform/error/last_error.h"
#include "platform/sync/wait.h"

namespace {

constexpr int kTraceNotStarted = 1;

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

}  // namespace

CTraceLogger* CTraceLogger::GetInstance() {
  return g_instance.GetOrMake([] { return new CTraceLogger(); });
}

CTraceLogger::CTraceLogger()
    : CThread(GetTraceLibraryTimings().loggerStartPauseMs), m_sink(std::make_shared<TraceFileSink>()) {}

CTraceLogger::~CTraceLogger() {
  // Run stops the device trace before it ends; only then may the file go.
  StopThread();
  m_sink->StopServing();
  if (m_deviceStopUnconfirmed) {
    // A stop that the device refused (its start had not settled, or it lost its session) may
    // leave the stream running: late blocks go on into this file, never into freed memory.
    SOLLWICK_LOG_ERROR("The device did not confirm the trace stop; %s stays open", m_sink->FileName().c_str());
    TraceFileSink::KeepForProcess(std::move(m_sink));
  } else {
    m_sink->Close();
  }
  g_instance.Forget(this);
}

void CTraceLogger::Run() {
  m_traceFormat = TraceFormatOfDevice();
  bool opened = false;
  if (!m_fileName.IsEmpty()) {
    const std::string path = static_cast<std::string>(m_fileName);
    opened = m_sink->Open(path);
    if (!opened) m_sink->ReportFileError(path.c_str(), Parvell::GetSharedErrorText());
  } else {
    opened = CreateLogName();
  }
  if (!opened) return;

  TraceFileSink::Serve(m_sink);
  CDeviceMgr* adapter = CDeviceMgr::GetInstance();
  if (adapter != nullptr && adapter->StartTrace(m_sink->Writer())) {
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
    m_deviceStopUnconfirmed = !adapter->StopTrace();
  } else {
    SOLLWICK_LOG_ERROR("Start Trace Command failed");
    if (CTraceDispatch* dispatcher = CTraceDispatch::Existing()) dispatcher->ErrorNotify(eTraceError, kTraceNotStarted);
  }
}

bool CTraceLogger::CreateLogName() {
  const std::u16string folder = Parvell::GetTraceDir();
  if (folder.empty()) {
    // Without a configured folder the name would land at the root of the drive.
    m_sink->ReportFileError("", "no trace folder is configured");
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
  const bool opened = m_sink->Open(path);
  SOLLWICK_LOG_ERROR("Create Trace File = %s", path.c_str());
  if (!opened) m_sink->ReportFileError(path.c_str(), Parvell::GetSharedErrorText());
  return opened;
}
