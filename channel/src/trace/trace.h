// The library's own trace file. Every module reports through KALVEX_trace with a severity and
// a group; lines from all processes are serialised by the named mutex "KALVEX_TRACE", each
// process writing its own file. While tracing runs, a loopback TCP server lets other tools
// inject text into the trace.
#pragma once

#include <cstdarg>
#include <cstdint>

constexpr int KALVEX_TRACE_DEBUG = -1;
constexpr int KALVEX_TRACE_INFO = 0;
constexpr int KALVEX_TRACE_WARN = 1;
constexpr int KALVEX_TRACE_ERROR = 2;

void KALVEX_trace(int severity, const char* group, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void KALVEX_trace_va(int severity, const char* group, const char* format, va_list arguments);
// Passes the zero-terminated data, made printable, as the one argument of the format.
void KALVEX_trace_ascii(int severity, const char* group, const char* format, const char* data);
const char* KALVEX_GetLastError();
void KALVEX_trace_setGroupFilter(const char* group);
void KALVEX_trace_setSeverityLevel(int severity);
// 1 when tracing runs, 0 when the file or the mutex could not be opened.
int KALVEX_start_trace();
// The result of closing the mutex handle (0 when there was none).
int KALVEX_stop_trace();

// Settings that tests change: the server's port (0: any free port) and how long a line waits
// for the trace mutex.
struct KalvexTraceSettings {
  std::uint16_t port = 4344;
  std::uint32_t mutexWaitMs = 1000;
};
KalvexTraceSettings& kalvex_trace_settings();

// What the physical layer asks the transport of session 0 to do when tracing starts and stops.
void kalvex_trace_set_session_hooks(void (*start)(), void (*stop)());

// The trace server's listening port once it listens (0 when it does not within the time-out),
// and its thread id (0 while none runs).
std::uint16_t kalvex_trace_server_wait_listening(std::uint32_t milliseconds);
int kalvex_trace_server_tid();
// The file the current or last trace went to (empty before the first start).
const char* kalvex_trace_file_name();

// True while tracing runs.
bool kalvex_tracing();

// The printable form of data: control characters as [SOH].., \n, \t.., bytes above 127 as [n].
// Stops at the zero byte or once the text is longer than 1,994 characters.
void kalvex_trace_printable(const char* data, char* out, std::uint32_t capacity);
