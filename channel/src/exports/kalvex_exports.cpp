// The library's exported functions: flat, undecorated C names. Each forwards to the internal
// function of the same name (C++ linkage, hidden); the assembler label gives the export its
// plain name, so both can live in one program. No exception leaves an exported function: each
// answers its failure value instead (-1 or 0, by its convention).
#include <cstdarg>
#include <cstdint>

#include "KALVEX/KALVEX_export.h"
#include "gti/gti_format.h"
#include "gti/gti_parse.h"
#include "legacy/legacy.h"
#include "phy/kalvex_errno.h"
#include "phy/phy_session.h"
#include "phy/transport_table.h"
#include "platform/error/exception_boundary.h"
#include "sockets/sockets.h"
#include "trace/trace.h"
#include "transport/channel_ops.h"
#include "transport/tp_session.h"

using u32 = std::uint32_t;
using u16 = std::uint16_t;

namespace {

// What an exported function answers when the code under it throws: its failure value, the error
// number a failure thrown inside sets (as the session close always has), and an error trace
// naming the function and what was caught, which KALVEX_GetLastError then gives.
auto ReportCaught(const char* group, const char* function) {
  // The lambda copies the two pointers, not the text behind them, so both must outlive the guarded
  // call. The exports in this file pass string literals, which do. Nothing is set or traced when
  // the lambda is made; that happens when it is called with a caught exception.
  return [group, function](const platform::error::CaughtException& caught) {
    // The number is the same whatever was thrown, so a caller cannot tell two exceptions apart by
    // it; only the trace text below carries the difference.
    kalvex::SetErrno(kalvex::KALVEX_ERR_SESSION_GONE);
    // The unprefixed name is the internal trace function, not the export defined further down as
    // kx_KALVEX_trace, so reporting does not pass through a second guard. The caught text goes in
    // as an argument to %s, so a percent sign in it is not read as a conversion. A throw under
    // KALVEX_SessionOpen gives "KALVEX_SessionOpen, failed: " and the caught text, in group
    // "phy_conf".
    KALVEX_trace(KALVEX_TRACE_ERROR, group, "%s, failed: %s", function, caught.what);
  };
}

// Result comes first so that callers can name it and leave Call to be deduced. Naming it makes
// each failure literal convert to the export's own type: with Guarded<char*> a nullptr becomes a
// char*, where deduction would yield nullptr_t. Since the function is noexcept, an exception that
// still got out of it, say from the reporting itself, would end the process instead of unwinding
// into a C caller.
template <typename Result, typename Call>
Result Guarded(const char* group, const char* function, Result failure, Call call) noexcept {
  // The call runs before this function returns, so lambdas that capture the export's parameters by
  // reference stay valid. They must not be stored for later.
  return platform::error::ReturnAtBoundary(failure, ReportCaught(group, function), call);
}

// The form for exports without a result. Their callers have no failure value to test, so a caught
// exception shows only in the error number and the trace.
template <typename Call>
void GuardedVoid(const char* group, const char* function, Call call) noexcept {
  platform::error::RunAtBoundary(ReportCaught(group, function), call);
}

}  // namespace

// Each family's exports trace in the family's group; KALVEX_EXPORT_GROUP is set before each.
#define KALVEX_EXPORTED(result, failure, label, params, call)            \
  extern "C" KALVEX_EXPORT result kx_##label params __asm__(#label);   \
  result kx_##label params { return Guarded<result>(KALVEX_EXPORT_GROUP, #label, failure, [&] { return call; }); }
// One label serves three uses: pasted after kx_ as the C++ name, quoted as the symbol name, and
// quoted again as the name in the trace. The params need their own parentheses, which also keep
// their commas inside one macro argument, and must be named because the call refers to them.
// KALVEX_EXPORT_GROUP is expanded where an export is written, not here, so redefining it changes
// only the exports that follow.
#define KALVEX_EXPORTED_VOID(label, params, call)                        \
  extern "C" KALVEX_EXPORT void kx_##label params __asm__(#label);     \
  void kx_##label params { GuardedVoid(KALVEX_EXPORT_GROUP, #label, [&] { call; }); }

// Sessions, transports, errors.
#define KALVEX_EXPORT_GROUP "phy_conf"
// This row defines kx_KALVEX_SessionOpen, exported as KALVEX_SessionOpen, and the call in its last
// column finds the internal function because the compiler knows the export only by its prefixed
// name. The failure value is chosen row by row, not by family: a throw here gives -1, but in
// KALVEX_SessionClose it gives 0.
KALVEX_EXPORTED(int, -1, KALVEX_SessionOpen, (const char* name, const char* options), KALVEX_SessionOpen(name, options))
KALVEX_EXPORTED(int, -1, KALVEX_SessionOptions, (int session, const char* option), KALVEX_SessionOptions(session, option))
KALVEX_EXPORTED(int, 0, KALVEX_SessionClose, (int session), KALVEX_SessionClose(session))
KALVEX_EXPORTED(int, 0, KALVEX_QueryConnTypes, (char* buffer, int size), KALVEX_QueryConnTypes(buffer, size))
KALVEX_EXPORTED(int, 0, KALVEX_QueryOpenPorts, (const char* type, char* buffer, int size), KALVEX_QueryOpenPorts(type, buffer, size))
KALVEX_EXPORTED(int, 0, KALVEX_QueryConnOptions, (const char* type, char* buffer, int size), KALVEX_QueryConnOptions(type, buffer, size))
KALVEX_EXPORTED(int, 0, KALVEX_QueryOptionRange, (const char* type, const char* option, char* buffer, int size),
                KALVEX_QueryOptionRange(type, option, buffer, size))
KALVEX_EXPORTED_VOID(KALVEX_SearchPluginDll, (const char* directory), KALVEX_SearchPluginDll(directory))
KALVEX_EXPORTED(int, 0, KALVEX_RequestBaudrate, (int session, int rate), KALVEX_RequestBaudrate(session, rate))
KALVEX_EXPORTED(int, -1, KALVEX_errno, (), KALVEX_errno())
KALVEX_EXPORTED(const char*, "", KALVEX_err_string, (int number), KALVEX_err_string(number))

// Channels, transactions, sockets.
#undef KALVEX_EXPORT_GROUP
#define KALVEX_EXPORT_GROUP "tl_layer"
KALVEX_EXPORTED(int, -1, KALVEX_tsend, (u32 handle, const char* data, int length, u32* tid), KALVEX_tsend(handle, data, length, tid))
KALVEX_EXPORTED(int, -1, KALVEX_send, (u32 handle, const char* data, int length), KALVEX_send(handle, data, length))
KALVEX_EXPORTED(int, -1, KALVEX_trecv, (u32 handle, char* buffer, u32 size, u32* tid), KALVEX_trecv(handle, buffer, size, tid))
KALVEX_EXPORTED(int, -1, KALVEX_recv, (u32 handle, char* buffer, u32 size), KALVEX_recv(handle, buffer, size))
KALVEX_EXPORTED(int, -1, KALVEX_set_timeout, (u32 handle, u32 milliseconds), KALVEX_set_timeout(handle, milliseconds))
KALVEX_EXPORTED(int, -1, KALVEX_DedChOpen, (int session), KALVEX_DedChOpen(session))
KALVEX_EXPORTED(int, -1, KALVEX_DedChClose, (u32 handle), KALVEX_DedChClose(handle))
KALVEX_EXPORTED(int, -1, KALVEX_ChannelModify, (u32 handle, const char* options), KALVEX_ChannelModify(handle, options))
KALVEX_EXPORTED(int, -1, KALVEX_ConnectionCheck, (u32 handle), KALVEX_ConnectionCheck(handle))
KALVEX_EXPORTED(int, -1, KALVEX_FlushReceiveBuffer, (u32 handle), KALVEX_FlushReceiveBuffer(handle))
KALVEX_EXPORTED(int, -1, KALVEX_SplitUnsolicited, (u32 handle), KALVEX_SplitUnsolicited(handle))
KALVEX_EXPORTED(int, -1, KALVEX_SocketCreate, (u32 handle, const char* name, int max), KALVEX_SocketCreate(handle, name, max))
KALVEX_EXPORTED(int, -1, KALVEX_SocketConnect, (u32 handle, const char* peer), KALVEX_SocketConnect(handle, peer))
KALVEX_EXPORTED(int, -1, KALVEX_SocketDisconnect, (u32 handle), KALVEX_SocketDisconnect(handle))
KALVEX_EXPORTED(int, -1, KALVEX_SocketClose, (u32 handle), KALVEX_SocketClose(handle))

// Legacy single-port interface.
#undef KALVEX_EXPORT_GROUP
#define KALVEX_EXPORT_GROUP "legacy"
KALVEX_EXPORTED(int, 0, KALVEX_ComportSetup, (unsigned char port), KALVEX_ComportSetup(port))
KALVEX_EXPORTED(int, 0, KALVEX_ComportClose, (), KALVEX_ComportClose())
KALVEX_EXPORTED(int, 0, KALVEX_ComportBaudrateSetup, (u32 rate), KALVEX_ComportBaudrateSetup(rate))
KALVEX_EXPORTED(int, 0, KALVEX_SetRTS, (u32 value), KALVEX_SetRTS(value))
KALVEX_EXPORTED(int, 0, KALVEX_SetDTR, (u32 value), KALVEX_SetDTR(value))
KALVEX_EXPORTED_VOID(KALVEX_SetTimeOutDelay, (u32 milliseconds), KALVEX_SetTimeOutDelay(milliseconds))
KALVEX_EXPORTED(u32, 0, KALVEX_GetTimeoutDelay, (), KALVEX_GetTimeoutDelay())
KALVEX_EXPORTED_VOID(KALVEX_SetMasterTimeOutDelay, (u32 milliseconds), KALVEX_SetMasterTimeOutDelay(milliseconds))
KALVEX_EXPORTED(u32, 0, KALVEX_GetMasterTimeoutDelay, (), KALVEX_GetMasterTimeoutDelay())
KALVEX_EXPORTED_VOID(KALVEX_LowCpuLoadSleepTime, (int milliseconds), KALVEX_LowCpuLoadSleepTime(milliseconds))
KALVEX_EXPORTED(int, 0, KALVEX_GenericFunction, (u16 length, const char* input, u16* outLength, char* output, u32 timeout),
                KALVEX_GenericFunction(length, input, outLength, output, timeout))
KALVEX_EXPORTED(int, 0, KALVEX_receive_data, (u32 timeout, char* output, u16* outLength),
                KALVEX_receive_data(timeout, output, outLength))
KALVEX_EXPORTED(int, 0, KALVEX_GenericFunctionCRC32, (u16 length, const char* input, u16* outLength, char* output, u32 timeout),
                KALVEX_GenericFunctionCRC32(length, input, outLength, output, timeout))
KALVEX_EXPORTED(int, 0, KALVEX_GenericFunctionBase64,
                (const char* command, const unsigned char* data, int length, char* output, int size, u32 timeout),
                KALVEX_GenericFunctionBase64(command, data, length, output, size, timeout))
KALVEX_EXPORTED(int, 0, KALVEX_GetDllVersion, (char* buffer), KALVEX_GetDllVersion(buffer))
KALVEX_EXPORTED_VOID(KALVEX_GetCurrentDir, (char* buffer), KALVEX_GetCurrentDir(buffer))
KALVEX_EXPORTED_VOID(KALVEX_SetCurrentDir, (const char* path), KALVEX_SetCurrentDir(path))

// Text formatting and parsing.
#undef KALVEX_EXPORT_GROUP
#define KALVEX_EXPORT_GROUP "tl_layer"
KALVEX_EXPORTED(char*, nullptr, gti_sprintf_va, (char* output, const char* format, va_list arguments),
                gti_sprintf_va(output, format, arguments))
KALVEX_EXPORTED(char*, nullptr, KALVEX_vsprintf, (char* output, const char* format, va_list arguments),
                KALVEX_vsprintf(output, format, arguments))
KALVEX_EXPORTED(int, 0, gti_slookup, (const char* name, const char* format, const char* reply, void* output),
                gti_slookup(name, format, reply, output))
KALVEX_EXPORTED(int, -1, KALVEX_slookup, (const char* name, const char* format, const char* reply, void* output),
                KALVEX_slookup(name, format, reply, output))

// Trace.
#undef KALVEX_EXPORT_GROUP
#define KALVEX_EXPORT_GROUP "trace"
KALVEX_EXPORTED_VOID(KALVEX_trace_setGroupFilter, (const char* group), KALVEX_trace_setGroupFilter(group))
KALVEX_EXPORTED_VOID(KALVEX_trace_setSeverityLevel, (int severity), KALVEX_trace_setSeverityLevel(severity))
KALVEX_EXPORTED(int, 0, KALVEX_start_trace, (), KALVEX_start_trace())
KALVEX_EXPORTED(int, 0, KALVEX_stop_trace, (), KALVEX_stop_trace())
KALVEX_EXPORTED(const char*, "", KALVEX_GetLastError, (), KALVEX_GetLastError())

// The variadic exports format through their va_list forms.
extern "C" KALVEX_EXPORT char* kx_gti_sprintf(char* output, const char* format, ...) __asm__("gti_sprintf");
// Written out by hand because va_start is only allowed in the function that has the ellipsis, so
// the arguments must be gathered here before the guarded lambda can use them.
char* kx_gti_sprintf(char* output, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // A null format answers null without entering the formatter, and so leaves no error number or
  // trace. The other variadic exports below hand their format on as they got it.
  char* end = format != nullptr ? Guarded<char*>("tl_layer", "gti_sprintf", nullptr,
                                                 [&] { return gti_sprintf_va(output, format, arguments); })
                                 : nullptr;
  // Every path comes through here, since Guarded returns even when the formatter threw. The result
  // waits in a local because va_end must run before the function returns.
  va_end(arguments);
  return end;
}

// The assembler label sits on a declaration of its own, ahead of the body, because the compiler
// does not take one on a function definition.
extern "C" KALVEX_EXPORT char* kx_KALVEX_sprintf(char* output, const char* format, ...) __asm__("KALVEX_sprintf");
char* kx_KALVEX_sprintf(char* output, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The group is spelled out because KALVEX_EXPORT_GROUP still says "trace" at this point;
  // "tl_layer" matches what the KALVEX_vsprintf export reports under.
  char* end = Guarded<char*>("tl_layer", "KALVEX_sprintf", nullptr, [&] { return KALVEX_vsprintf(output, format, arguments); });
  va_end(arguments);
  return end;
}

extern "C" KALVEX_EXPORT void kx_KALVEX_trace(int severity, const char* group, const char* format, ...) __asm__("KALVEX_trace");
void kx_KALVEX_trace(int severity, const char* group, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // If tracing itself throws, the report goes out under group "trace", not under the group the
  // caller passed, and makes one more attempt through the internal KALVEX_trace.
  GuardedVoid("trace", "KALVEX_trace", [&] { KALVEX_trace_va(severity, group, format, arguments); });
  va_end(arguments);
}

extern "C" KALVEX_EXPORT int kx_KALVEX_va_list(u16* outLength, char* output, u32 timeout, const char* format, ...)
    __asm__("KALVEX_va_list");
// The format has to stay the last named parameter, as va_start below starts from it.
int kx_KALVEX_va_list(u16* outLength, char* output, u32 timeout, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The failure value is 0, as for the other "legacy" exports that return a number. The wrapper
  // does not reset outLength or output after a throw; they hold whatever the call had written by
  // then.
  const int result =
      Guarded<int>("legacy", "KALVEX_va_list", 0, [&] { return KALVEX_va_list_v(outLength, output, timeout, format, arguments); });
  va_end(arguments);
  return result;
}

// The version record the version query finds in this file.
extern "C" __attribute__((used)) const char kalvex_file_version_record[] = "KALVEX-FileVersion=4.24";
