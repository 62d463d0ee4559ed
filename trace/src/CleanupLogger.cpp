// The clean-up of old trace files: the files of the current trace format in the trace folder,
// once per process.
#include "CDeviceMgr.h"
#include "ExportBoundary.h"
#include "Mendrake/CFileIo.h"
#include "Mendrake/Parvell.h"
#include "SollwickLog.h"
#include "Sollwick/Sollwick.h"
#include "TraceFileNames.h"
#include "TraceFolder.h"
#include "TraceLibraryState.h"

void Sollwick::CleanupLogger() {
  sollwick_export::GuardedVoid("Sollwick::CleanupLogger", [] {
    TraceLibraryState& state = ProcessTraceState();
    {
      std::lock_guard lock(state.lock);
      if (state.cleanupDone) return;
    }
    // Without a device adapter the format counts as 0, as it does for the files the logger writes.
    DEVICE_INFORMATION info;
    if (CDeviceMgr* adapter = CDeviceMgr::GetInstance()) adapter->GetDeviceInformation(&info);
    const std::u16string folder = Parvell::GetTraceDir();
    if (folder.empty()) {
      // The pattern would name the root of the drive.
      SOLLWICK_LOG_ERROR("No trace folder is configured; no trace files are cleaned up");
    } else {
      const std::u16string pattern = trace_names::TracePattern(folder, info.m_TraceFormat);
      for (const std::string& path : FilesMatching(pattern)) {
        if (!CFileIo::DeleteFileW(path.c_str())) SOLLWICK_LOG_ERROR("Could not delete %s", path.c_str());
      }
    }
    std::lock_guard lock(state.lock);
    state.cleanupDone = true;
  });
}
