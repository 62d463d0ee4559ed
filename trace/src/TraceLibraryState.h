// What the trace library keeps for the life of the process, across loggers and mails.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "Mendrake/CTString.h"

struct TraceLibraryState {
  // The logger's delivering thread adds files while a mail thread copies the list.
  std::mutex lock;
  // The first file of every started trace and every split part, in order.
  std::deque<CTString> rememberedFiles;
  int splitCounter = 0;    // raised before each split, never reset
  std::string splitBase;   // base name of the file in use at the process's first split
  bool zipFlag = true;     // cleared for good by the first mail with a single file
  bool cleanupDone = false;

  void Remember(const CTString& path);
  // A file the logger removed again (empty when its trace ended) is no longer one to mail.
  void Forget(const CTString& path);
  std::deque<CTString> RememberedFiles();
};

TraceLibraryState& ProcessTraceState();
// Back to the state at load; for tests, which run many traces in one process.
void ResetProcessTraceState();
