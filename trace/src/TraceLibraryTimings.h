// The pauses and wait steps of the trace library's threads, shortened by tests.
#pragma once

#include "platform/types.h"

struct TraceLibraryTimings {
  DWORD dispatcherStartPauseMs = 500;  // CThread's start pause, as every thread of the system has
  DWORD loggerStartPauseMs = 500;
  DWORD mailStartPauseMs = 500;
  DWORD loggerWaitStepMs = 1000;  // the logger's wait for its stop event, in steps
  DWORD nameRetryPauseMs = 50;    // between looks at the clock while a trace file name is taken
};

const TraceLibraryTimings& GetTraceLibraryTimings();
void SetTraceLibraryTimings(const TraceLibraryTimings& timings);
