#include "TraceFileSink.h"

#include <vector>

#include "CEmail.h"
#include "CTraceDispatch.h"
#include "Mendrake/Parvell.h"
#include "SollwickLog.h"
#include "TraceFileNames.h"
#include "TraceLibraryState.h"
#include "platform/error/hresult.h"

namespace {

// The trace stop reason for a trace file that cannot be opened or written.
constexpr int kFileError = 5;
// Blocks in a row that left the file's size unchanged before the file counts as unwritable.
constexpr int kUnwrittenBlocksReported = 2;

// The sink whose blocks are handled now. Never destroyed: a writer the device library kept
// may still deliver a block while the process ends.
struct ServedSink {
  std::mutex lock;
  std::shared_ptr<TraceFileSink> sink;
};

ServedSink& Served() {
  static auto* served = new ServedSink();
  return *served;
}

std::shared_ptr<TraceFileSink> CurrentlyServed() {
  ServedSink& served = Served();
  std::lock_guard lock(served.lock);
  return served.sink;
}

}  // namespace

TraceFileSink::TraceFileSink() : m_file(std::make_unique<CFileIo>()), m_writer(std::make_unique<CTraceWriter>()) {
  m_writer->m_pFile = m_file.get();
  m_writer->m_pSizeCallback = &TraceFileSink::OnTraceData;
}

bool TraceFileSink::Open(const std::string& path) {
  std::lock_guard lock(m_dataLock);
  return m_file->Open(path, true) == S_OK;
}

std::string TraceFileSink::FileName() {
  std::lock_guard lock(m_dataLock);
  return m_file->GetFileName();
}

void TraceFileSink::ReportFileError(const char* path, const char* reason) {
  std::lock_guard lock(m_dataLock);
  ReportFileErrorLocked(path, reason);
}

void TraceFileSink::ReportFileErrorLocked(const char* path, const char* reason) {
  SOLLWICK_LOG_ERROR("File: %s - %s", path, reason);
  if (m_fileErrorReported) return;
  m_fileErrorReported = true;
  if (CTraceDispatch* dispatcher = CTraceDispatch::Existing()) dispatcher->ErrorNotify(eTraceError, kFileError);
}

void TraceFileSink::Serve(const std::shared_ptr<TraceFileSink>& sink) {
  {
    std::lock_guard lock(sink->m_dataLock);
    sink->m_served = true;
  }
  ServedSink& served = Served();
  std::lock_guard lock(served.lock);
  served.sink = sink;
}

void TraceFileSink::StopServing() {
  {
    ServedSink& served = Served();
    std::lock_guard lock(served.lock);
    if (served.sink.get() == this) served.sink.reset();
  }
  // A block that took this sink before it left the slot is handled by now, or finds it unserved.
  std::lock_guard lock(m_dataLock);
  m_served = false;
}

void TraceFileSink::Close() {
  std::lock_guard lock(m_dataLock);
  // The trace's parts are closed before it counts as ended: the mail reads them next.
  m_partCloser.Drain();
  std::uint64_t position = 0;
  const bool wasOpen = m_file->IsFileOpen();
  if (wasOpen) m_file->GetPosition(position);
  m_file->Close();
  // Only a file this trace opened and left empty is removed: never one that failed to open.
  if (wasOpen && position == 0) {
    m_file->DeleteFileW();
    ProcessTraceState().Forget(CTString(m_file->GetFileName()));
  }
}

void TraceFileSink::KeepForProcess(std::shared_ptr<TraceFileSink> sink) {
  static auto* kept = new std::vector<std::shared_ptr<TraceFileSink>>();
  static std::mutex keptLock;
  std::lock_guard lock(keptLock);
  kept->push_back(std::move(sink));
}

void TraceFileSink::OnTraceData(int size) {
  if (const std::shared_ptr<TraceFileSink> sink = CurrentlyServed()) sink->HandleTraceData(size);
}

void TraceFileSink::HandleTraceData(int size) {
  std::lock_guard lock(m_dataLock);
  if (!m_served) return;
  const auto current = static_cast<std::uint32_t>(size);
  // The writer tells only the size: a block that left it unchanged was not written, or was
  // empty. An empty block may come alone; a full disk fails every block after it.
  m_unchangedBlocks = current == m_lastSize ? m_unchangedBlocks + 1 : 0;
  if (m_unchangedBlocks == kUnwrittenBlocksReported) {
    ReportFileErrorLocked(m_file->GetFileName().c_str(), "trace blocks could not be written (disk full?)");
  }
  m_position += current - m_lastSize;  // modulo 2^32: a block is shorter than 4 GB
  m_lastSize = current;
  SendFileSize(size);
  if (Parvell::IsTraceSplitEnabled()) SplitIfNeeded();
  SendFileSize(size);
}

void TraceFileSink::SplitIfNeeded() {
  if (m_splitFailed) return;
  const trace_names::PathParts current = trace_names::SplitPath(m_file->GetFileName());
  TraceLibraryState& state = ProcessTraceState();
  if (state.splitCounter == 0) state.splitBase = current.base;
  if (m_position <= Parvell::GetTraceAppLogSizeLimit()) return;

  const int counter = state.splitCounter + 1;
  const std::string partName = trace_names::SplitPartName(current, state.splitBase, counter);
  // The next part is opened before the current one is let go: should it fail, the blocks go
  // on into the current file and the trace ends with the error.
  auto part = std::make_unique<CFileIo>();
  if (part->Open(partName, true) != S_OK) {
    m_splitFailed = true;
    ReportFileErrorLocked(partName.c_str(), Parvell::GetSharedErrorText());
    return;
  }
  state.splitCounter = counter;
  if (HANDLE full = m_file->Detach(); full != nullptr && !m_partCloser.HandOver(full, true)) {
    platform::fs::BackgroundCloser::FlushAndClose(full, true);
  }
  m_file = std::move(part);
  m_writer->m_pFile = m_file.get();
  m_lastSize = 0;
  m_position = 0;
  m_unchangedBlocks = 0;
  CEmail::GetInstance();
  state.Remember(CTString(partName));
}

void TraceFileSink::SendFileSize(int size) {
  CTraceDispatch* dispatcher = CTraceDispatch::Existing();
  if (dispatcher == nullptr) return;
  DispatchObj* event = dispatcher->GetUIDispatchObject();
  if (event == nullptr) return;
  event->SetCode(uiTraceFileSize);
  event->SetParam(prmTraceFileSize, size);
  dispatcher->SendUIDispatchEvent(event, false);
}
