/*
 * Holds one set of timings for the process; a reference handed out earlier sees later
 * replacements.
 */
#include "TraceLibraryTimings.h"

namespace {

TraceLibraryTimings g_timings;

}  // namespace

const TraceLibraryTimings& GetTraceLibraryTimings() { return g_timings; }

void SetTraceLibraryTimings(const TraceLibraryTimings& timings) { g_timings = timings; }
