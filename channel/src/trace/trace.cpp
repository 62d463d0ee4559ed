/*
 * Formats messages, filters them by severity and group and appends those that pass to the
 * process's trace file, while the latest error text is kept whether or not tracing runs. The entry
 * points that trace end in TraceV, which works on one shared TraceState and hands finished lines
 * to WriteLine under a named mutex. Starting opens the file and the mutex, sets the tracing flag
 * and only then launches the server thread, whose loop runs while that flag is set. Stopping
 * clears the flag, closes the file, joins the server thread and closes the mutex last.
 */
#include "trace/trace.h"

#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"
#include "segment/kalvex_common.h"
#include "trace/trace_file.h"
#include "trace/trace_server.h"
#include "util/process_lifetime.h"

namespace {

constexpr std::size_t kGroupFilterMax = 19;
constexpr std::size_t kLastErrorMax = 299;
constexpr std::size_t kMessageBuffer = 4096;
constexpr const char* kTraceMutexName = "KALVEX_TRACE";

// Each lock guards its own group of fields, and no function here takes one while holding another.
// Keep it so: the locks are not recursive, and tracing takes all three in turn.
struct TraceState {
  std::mutex settingsLock;  // the group filter
  std::atomic<int> threshold{KALVEX_TRACE_INFO};
  char groupFilter[kGroupFilterMax + 1] = {};

  std::mutex lastErrorLock;
  char lastError[kLastErrorMax + 1] = {};

  std::mutex fileLock;  // the file and the mutex handle within this process
  std::FILE* file = nullptr;
  std::string fileName;
  HANDLE mutex = nullptr;
  std::atomic<bool> tracing{false};

  KalvexTraceSettings settings;
  void (*startHook)() = nullptr;
  void (*stopHook)() = nullptr;
};

TraceState& State() {
  static TraceState* state = kalvex::KeptForProcess(new TraceState);  // traced into until the very end of the process
  return *state;
}

const char* SeverityWord(int severity) {
  switch (severity) {
    case KALVEX_TRACE_DEBUG: return "debug";
    case KALVEX_TRACE_INFO: return "info";
    case KALVEX_TRACE_WARN: return "warn";
    case KALVEX_TRACE_ERROR: return "error";
    default: return "na";
  }
}

// An empty filter and the filter "trace" both let everything through; any other must equal the
// group exactly, case included. With the filter "tl_layer", a line of group "trace" or of a null
// group is dropped.
bool GroupPasses(TraceState& state, const char* group) {
  std::lock_guard guard(state.settingsLock);
  if (state.groupFilter[0] == '\0' || std::strcmp(state.groupFilter, "trace") == 0) return true;
  return group != nullptr && std::strcmp(state.groupFilter, group) == 0;
}

int Threshold(const TraceState& state) { return state.threshold.load(std::memory_order_relaxed); }

// Whether a message's text is needed at all: it may be written, or it is an error, whose text is
// kept for KALVEX_GetLastError.
bool TextNeeded(const TraceState& state, int severity) {
  return severity == KALVEX_TRACE_ERROR || (state.tracing && severity >= Threshold(state));
}

// The caller must hold the named mutex; fileLock is taken here besides, because start and stop
// swap the file under that lock alone.
void WriteLine(TraceState& state, int severity, const char* group, const char* message) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  std::lock_guard guard(state.fileLock);
  // Tracing may have been stopped while the caller waited for the named mutex, so the file is
  // checked again under its lock.
  if (state.file == nullptr) return;
  // Milliseconds are truncated, not rounded: 45,999,999 ns prints as .045.
  std::fprintf(state.file, "%02d:%02d:%02d.%03d\t%s\t%s\t\"%s\"\r", local.tm_hour, local.tm_min, local.tm_sec,
               static_cast<int>(now.tv_nsec / 1'000'000), SeverityWord(severity), group != nullptr ? group : "",
               message);
  // Flushed line by line, so that a crash of the process does not lose what was already traced.
  std::fflush(state.file);
}

void TraceV(int severity, const char* group, const char* format, va_list arguments) {
  TraceState& state = State();
  if (format == nullptr) return;
  if (!TextNeeded(state, severity)) return;  // most calls end here, unformatted
  char message[kMessageBuffer];
  // Texts over 4,095 characters are cut here, still zero-terminated.
  std::vsnprintf(message, sizeof message, format, arguments);
  if (severity == KALVEX_TRACE_ERROR) {
    std::lock_guard guard(state.lastErrorLock);
    const std::size_t length = strnlen(message, kLastErrorMax);  // bounded: longer texts are cut
    std::memcpy(state.lastError, message, length);
    state.lastError[length] = '\0';
  }
  // Tested again because an error gets past TextNeeded even when tracing is off or the threshold
  // is above it.
  if (severity < Threshold(state) || !GroupPasses(state, group) || !state.tracing) return;
  // Only the handle is fetched under fileLock. Holding the lock further would block other threads
  // for the whole wait and deadlock in WriteLine, which takes it again.
  HANDLE mutex = nullptr;
  {
    std::lock_guard guard(state.fileLock);
    mutex = state.mutex;
  }
  if (mutex == nullptr) return;
  const DWORD waited = platform::sync::WaitForSingleObject(mutex, state.settings.mutexWaitMs);
  if (waited == WAIT_OBJECT_0) WriteLine(state, severity, group, message);
  // An abandoned wait also makes this thread the owner, so it must release the mutex too or the
  // other processes would stay locked out.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) platform::sync::ReleaseMutex(mutex);
}

// The name for a control character, or null for a byte that has none. Entry 0 is null, but the one
// caller stops at the zero byte before asking.
const char* ControlName(unsigned char c) {
  static const char* const names[32] = {
      nullptr, "[SOH]", "[STX]", "[ETX]", "[EOT]", "[ENQ]", "[ACK]", "[BEL]", "\\b",    "\\t",   "\\n",
      "[VT]",  "\\f",   "\\r",   "[SO]",  "[SI]",  "[DLE]", "[DC1]", "[DC2]", "[DC3]", "[DC4]", "[NAK]",
      "[SYN]", "[ETB]", "[CAN]", "[EM]",  "[SUB]", "[ESC]", "[FS]",  "[GS]",  "[RS]",  "[US]"};
  return c < 32 ? names[c] : (c == 127 ? "[DEL]" : nullptr);
}

}  // namespace

void KALVEX_trace_va(int severity, const char* group, const char* format, va_list arguments) {
  TraceV(severity, group, format, arguments);
}

void KALVEX_trace(int severity, const char* group, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  TraceV(severity, group, format, arguments);
  va_end(arguments);
}

// Data must be zero-terminated and not null. The limit is tested before each append, so the last
// name may overshoot it: at 1,994 characters a byte 200 still adds "[200]", giving 1,999.
void kalvex_trace_printable(const char* data, char* out, std::uint32_t capacity) {
  constexpr std::size_t kMaxPrintable = 1994;
  std::string text;
  for (const char* p = data; *p != '\0' && text.size() <= kMaxPrintable; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (const char* name = ControlName(c)) {
      text += name;
    } else if (c >= 128) {
      text += "[" + std::to_string(c) + "]";
    } else {
      text += static_cast<char>(c);
    }
  }
  // Must come before the subtraction below: with an unsigned capacity of 0, capacity - 1 would
  // wrap to a huge length.
  if (capacity == 0) return;
  const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

void KALVEX_trace_ascii(int severity, const char* group, const char* format, const char* data) {
  TraceState& state = State();
  // Checked before the conversion, so a dropped message costs no string building.
  if (format == nullptr || data == nullptr || severity < Threshold(state) || !TextNeeded(state, severity)) return;
  char printable[kMessageBuffer];
  kalvex_trace_printable(data, printable, sizeof printable);
  KALVEX_trace(severity, group, format, printable);
}

// The pointer stays good for the calling thread until its next call here, which overwrites the
// same buffer. Reading does not clear the stored error.
const char* KALVEX_GetLastError() {
  // The text is copied for the caller, so a writer on another thread never tears it.
  thread_local char copy[kLastErrorMax + 1];
  TraceState& state = State();
  std::lock_guard guard(state.lastErrorLock);
  std::memcpy(copy, state.lastError, sizeof copy);
  return copy;
}

void KALVEX_trace_setGroupFilter(const char* group) {
  TraceState& state = State();
  if (group == nullptr) group = "";
  // 19 characters fit and 20 are refused, which leaves the previous filter in force.
  if (std::strlen(group) > kGroupFilterMax) {
    KALVEX_trace(KALVEX_TRACE_ERROR, "trace", "SetGroupFilter, error exeeded max lengt on 20 characters");
    return;
  }
  // Taken only after the error report above, since tracing locks settingsLock itself in
  // GroupPasses.
  std::lock_guard guard(state.settingsLock);
  std::snprintf(state.groupFilter, sizeof state.groupFilter, "%s", group);
}

void KALVEX_trace_setSeverityLevel(int severity) {
  State().threshold.store(severity, std::memory_order_relaxed);
}

int KALVEX_start_trace() {
  TraceState& state = State();
  std::string name;
  std::FILE* file = kalvex::trace::CreateTraceFile(kalvex_current_dir_get(), name);
  if (file == nullptr) return 0;
  {
    std::lock_guard guard(state.fileLock);
    if (state.file != nullptr) std::fclose(state.file);
    state.file = file;
    state.fileName = name;
    // The handle outlives a restart: a second start without a stop replaces the file but goes on
    // with the same mutex.
    if (state.mutex == nullptr) state.mutex = platform::ipc::CreateMutex(false, kTraceMutexName);
    if (state.mutex == nullptr) return 0;  // the file stays open and empty
    std::fputs("timestamp\tseverity\tgroup\ttrace\r\n", file);
    std::fflush(file);
  }
  // Set before the server starts, whose loop would otherwise end at once, and outside fileLock,
  // which the next trace call needs.
  state.tracing = true;
  KALVEX_trace(KALVEX_TRACE_INFO, "trace", "Tracing started");
  kalvex::trace::StartServer(state.settings.port);
  if (state.startHook != nullptr) state.startHook();
  return 1;
}

int KALVEX_stop_trace() {
  TraceState& state = State();
  if (state.tracing) {
    // Traced while the flag is still set; one step later the line would be dropped.
    KALVEX_trace(KALVEX_TRACE_INFO, "trace", "Tracing stopped");
    state.tracing = false;
    {
      std::lock_guard guard(state.fileLock);
      if (state.file != nullptr) std::fclose(state.file);
      state.file = nullptr;
    }
    if (state.stopHook != nullptr) state.stopHook();
  }
  // Joins the server thread, which may itself be tracing, so fileLock must not be held here or the
  // two would wait for each other.
  kalvex::trace::StopServer();
  std::lock_guard guard(state.fileLock);
  if (state.mutex == nullptr) return 0;
  const bool closed = platform::CloseHandle(state.mutex);
  state.mutex = nullptr;
  return closed ? 1 : 0;
}

bool kalvex_tracing() { return State().tracing; }

// The port is read when tracing starts, the mutex wait for each line. No lock covers these fields,
// so set them before other threads trace.
KalvexTraceSettings& kalvex_trace_settings() { return State().settings; }

// Null means no hook. The stop hook runs after the flag is cleared and the file closed, so its own
// lines do not reach the trace.
void kalvex_trace_set_session_hooks(void (*start)(), void (*stop)()) {
  State().startHook = start;
  State().stopHook = stop;
}

std::uint16_t kalvex_trace_server_wait_listening(std::uint32_t milliseconds) {
  return kalvex::trace::WaitListening(milliseconds);
}

int kalvex_trace_server_tid() { return kalvex::trace::ServerThreadId(); }

const char* kalvex_trace_file_name() {
  thread_local std::string copy;
  std::lock_guard guard(State().fileLock);
  copy = State().fileName;
  return copy.c_str();
}
