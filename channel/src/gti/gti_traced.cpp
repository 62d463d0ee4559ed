// The exported forms of the formatter and the parser: the same results, with an error trace
// line when they fail.
#include <cstdarg>

#include "gti/gti_format.h"
#include "gti/gti_parse.h"
#include "trace/trace.h"

char* KALVEX_vsprintf(char* output, const char* format, va_list arguments) {
  char* end = gti_sprintf_va(output, format, arguments);
  if (end == nullptr) KALVEX_trace(KALVEX_TRACE_ERROR, "tl_layer", "KALVEX_vsprintf, could not format string.");
  return end;
}

char* KALVEX_sprintf(char* output, const char* format, ...) {
  char* end = nullptr;
  // A null format skips the formatter and starts no va_list, so nothing needs va_end; end stays
  // null and the call finishes with the trace line, as any failed conversion does.
  if (format != nullptr) {
    va_list arguments;
    va_start(arguments, format);
    end = gti_sprintf_va(output, format, arguments);
    va_end(arguments);
  }
  if (end == nullptr) KALVEX_trace(KALVEX_TRACE_ERROR, "tl_layer", "KALVEX_sprintf, could not format string.");
  return end;
}

int KALVEX_slookup(const char* name, const char* format, const char* reply, void* output) {
  // The parser's 1 becomes 0 here and its 0 becomes -1, so a caller must compare the result with 0
  // instead of testing it for truth.
  if (gti_slookup(name, format, reply, output) == 1) return 0;
  KALVEX_trace(KALVEX_TRACE_ERROR, "tl_layer", "KALVEX_slookup, could not fetch var [%s]", name != nullptr ? name : "");
  return -1;
}
