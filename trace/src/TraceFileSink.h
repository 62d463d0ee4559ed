// Where the blocks of one trace go: the writer the device library writes through, the file
// under it, the split into numbered parts past the configured size, and the size reports to the
// front end. The writer's size callback takes a shared hold on the sink for the length of one
// block, so a logger that goes meanwhile never leaves a block with freed memory; and once the
// logger has stopped serving it, a late block only lands in the file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "MbnDevice/CTraceWriter.h"
#include "Mendrake/CFileIo.h"
#include "platform/fs/background_closer.h"

class TraceFileSink {
 public:
  TraceFileSink();
  TraceFileSink(const TraceFileSink&) = delete;
  TraceFileSink& operator=(const TraceFileSink&) = delete;

  // Opens the file for writing (an existing one is emptied); false with the last error set.
  bool Open(const std::string& path);
  CTraceWriter* Writer() { return m_writer.get(); }
  // The file being written: the trace's first file, or its latest part.
  std::string FileName();

  // The first file error of a trace ends it with reason 5; later ones are only logged.
  void ReportFileError(const char* path, const char* reason);

  // Makes this the sink whose blocks are handled and reported: a trace's blocks may arrive as
  // soon as its device trace starts.
  static void Serve(const std::shared_ptr<TraceFileSink>& sink);
  // Stops handling blocks through this sink. On return a block under way has finished with it,
  // and a later block of its writer only lands in its file: nothing reaches the logger or the
  // front end through it any more.
  void StopServing();
  // Closes the file; a file this trace opened and left empty is removed and not mailed.
  void Close();
  // For a sink whose writer the device library may still hold (it did not confirm the stop):
  // kept, with its file open, for the life of the process.
  static void KeepForProcess(std::shared_ptr<TraceFileSink> sink);

 private:
  // The writer's size callback, on the thread that delivered the block.
  static void OnTraceData(int size);
  void HandleTraceData(int size);
  void ReportFileErrorLocked(const char* path, const char* reason);
  void SplitIfNeeded();
  void SendFileSize(int size);

  // Taken for each block and by the changes of state around it: splits replace the file
  // under the writer, and blocks may come from more than one thread.
  std::mutex m_dataLock;
  bool m_served = false;
  std::unique_ptr<CFileIo> m_file;
  std::unique_ptr<CTraceWriter> m_writer;
  std::uint32_t m_lastSize = 0;
  // The current file's position, followed from the sizes the writer reports (the low 32 bits
  // of the position after each block), so the split test needs no position read of its own.
  std::uint64_t m_position = 0;
  int m_unchangedBlocks = 0;
  bool m_fileErrorReported = false;
  bool m_splitFailed = false;
  // A full part is flushed and closed off the thread that delivers the blocks: the next block
  // must not wait for the disk. Close() waits for it.
  platform::fs::BackgroundCloser m_partCloser;
};
