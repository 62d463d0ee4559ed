/*
 * Keeps one port session for callers that pass no session id and turns their set-up, time-out,
 * send and receive calls into calls on it. The process-wide LegacyState holds the session id, the
 * default time-out and both text buffers, so each exchange overwrites the previous reply. A port
 * has to be opened first: while sid is negative, sends and receives return 0. Formatted and
 * checksummed commands are built locally and passed to KALVEX_GenericFunction, while the base64
 * form calls Exchange directly. The version query needs no session and searches the library file
 * instead.
 */
#include "legacy/legacy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "phy/phy_session.h"
#include "platform/fs/input_file.h"
#include "segment/kalvex_common.h"
#include "trace/trace.h"
#include "transport/channel_ops.h"
#include "util/base64.h"
#include "util/crc32.h"

namespace {

constexpr const char* kGroup = "legacy";
constexpr std::uint32_t kDefaultTimeout = 2500;
constexpr std::uint32_t kMasterTimeoutCap = 86400000;
// Eight bytes more than the 3000 a command or a receive may use, so the zero byte Exchange writes
// at txBuffer[length] still fits when length is 3000.
constexpr std::uint32_t kBufferSize = 3008;
constexpr std::uint32_t kReceiveOffer = 3000;
constexpr std::uint32_t kCommandLimit = 2000;
constexpr std::uint32_t kBase64CommandLimit = 200;
constexpr std::uint32_t kFormatBuffer = 3000;
constexpr std::uint32_t kSupportedRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

struct LegacyState {
  std::int32_t sid = -1;
  std::uint32_t timeOutDelayMs = kDefaultTimeout;
  std::int32_t lowCpuLoadSleepTime = 0;
  char txBuffer[kBufferSize] = {};
  char rxBuffer[kBufferSize] = {};
};

// The state is built on first use, so a call made while other static objects are still being
// constructed finds it initialised.
LegacyState& State() {
  static LegacyState state;
  return state;
}

// Returns 0, the failure result of the calls below, so they can trace and leave in one statement.
// The text goes through %s, which keeps a percent sign in it from being read as a format.
int Fail(const char* text) {
  KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "%s", text);
  return 0;
}

// The version record the build places in the library file: the marker, then the version text.
constexpr char kVersionMarker[] = "KALVEX-FileVersion=";

std::string ReadFileVersion() {
  std::string path = kalvex_current_dir_get();
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // An empty folder gets no slash, since that would turn the bare file name into a path at the
  // root.
  if (!path.empty() && path.back() != '/') path += '/';
  // The current folder may be shared: a FIFO under the library's name must not hold the caller.
  std::string bytes;
  if (platform::fs::ReadInputFile(path + kalvex::kLibraryFileName, bytes) != 0) return "Unknown version";
  // The marker text also lies in this function's own code; the record is the one with a value.
  bool found = false;
  for (std::size_t at = bytes.find(kVersionMarker); at != std::string::npos; at = bytes.find(kVersionMarker, at + 1)) {
    found = true;
    // sizeof counts the marker's zero byte, hence the - 1: the marker has 19 characters, so one
    // found at offset 100 has its value from 119 on. A zero byte right there means an empty value,
    // and the search resumes one byte after this match.
    const std::size_t start = at + sizeof kVersionMarker - 1;
    const std::size_t end = bytes.find('\0', start);
    if (end != std::string::npos && end > start) return bytes.substr(start, end - start);
  }
  // The exclamation marks tell a file that has the marker without a value from one that has no
  // marker or could not be read.
  return found ? "Unknown version!!!" : "Unknown version";
}

// The exchange of GenericFunction: send on the default session, take one reply.
bool Exchange(const char* input, std::uint16_t length, std::uint32_t timeout, std::uint16_t* outLength) {
  LegacyState& state = State();
  // The length is not checked here, so callers must bound it: KALVEX_GenericFunction stops at
  // 3000, and the base64 form has room for 200 + 5 + 2000 = 2205 characters.
  std::memcpy(state.txBuffer, input, length);
  state.txBuffer[length] = '\0';
  if (outLength != nullptr) *outLength = 0;
  // This time-out is not recorded in timeOutDelayMs, so KALVEX_GetTimeoutDelay goes on reporting
  // the stored default after an exchange with another value.
  KALVEX_set_timeout(static_cast<std::uint32_t>(state.sid), timeout);
  if (KALVEX_send(static_cast<std::uint32_t>(state.sid), state.txBuffer, length) == -1) return false;
  // Emptied first so that the strlen below cannot count the previous reply if the receive stores
  // nothing. The reported length ends at the first zero byte.
  state.rxBuffer[0] = '\0';
  if (KALVEX_recv(static_cast<std::uint32_t>(state.sid), state.rxBuffer, kReceiveOffer) == -1) return false;
  if (outLength != nullptr) *outLength = static_cast<std::uint16_t>(std::strlen(state.rxBuffer));
  return true;
}

}  // namespace

// Forgets the session id without closing the session, so an open port has to go through
// KALVEX_ComportClose first.
void kalvex::LegacyReset() { State() = LegacyState{}; }

int KALVEX_ComportSetup(std::uint8_t port) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "ComportSetup, Setting up comport %d", port);
  try {
    LegacyState& state = State();
    if (port == 0) {
      KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "ComportSetup, Error comport not open %d", port);
      return 0;
    }
    if (state.sid != -1) {
      KALVEX_trace(KALVEX_TRACE_WARN, kGroup, "ComportSetup, Comport already open %d", port);
      return 0;
    }
    char name[16];
    std::snprintf(name, sizeof name, "COM%u", port);
    state.sid = KALVEX_SessionOpen(name, "baud=115200;RTS=1;DTR=0");
    if (state.sid < 0) {
      // Any negative result is stored as exactly -1, because the already-open test above compares
      // with -1; a kept -3 would block every later set-up.
      state.sid = -1;
      return 0;
    }
    // Applies a delay chosen before the port was open, which KALVEX_SetTimeOutDelay could only
    // store at that time.
    KALVEX_set_timeout(static_cast<std::uint32_t>(state.sid), state.timeOutDelayMs);
    return 1;
  } catch (const std::exception&) {
    return Fail("ComportSetup, Error setting up comport");
  }
}

int KALVEX_ComportClose() {
  LegacyState& state = State();
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "ComportClose, closing comport sid:%d", state.sid);
  try {
    if (state.sid < 0) return 0;
    // A refused close keeps sid, so the close can be tried again; until one succeeds,
    // KALVEX_ComportSetup reports the port as already open.
    if (KALVEX_SessionClose(state.sid) == 0) return 0;
    state.sid = -1;
    return 1;
  } catch (const std::exception&) {
    return Fail("ComportClose, Failed to close comport");
  }
}

// Passes the value on as option text, so 1 becomes DTR=1. The result 1 means the option was handed
// to the session; what KALVEX_SessionOptions returned is not part of it.
int KALVEX_SetDTR(std::uint32_t value) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SetDtr, Setting DTR to %u", value);
  try {
    if (State().sid < 0) return 0;
    char option[32];
    std::snprintf(option, sizeof option, "DTR=%u", value);
    KALVEX_SessionOptions(State().sid, option);
    return 1;
  } catch (const std::exception&) {
    return Fail("SetDtr, Failed to set DTR");
  }
}

int KALVEX_SetRTS(std::uint32_t value) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SetRTS, Setting RTS to %u", value);
  try {
    if (State().sid < 0) return 0;
    char option[32];
    std::snprintf(option, sizeof option, "RTS=%u", value);
    KALVEX_SessionOptions(State().sid, option);
    return 1;
  } catch (const std::exception&) {
    return Fail("setRTS, unable to set RTS");
  }
}

int KALVEX_ComportBaudrateSetup(std::uint32_t rate) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "ComportBaudrateSetup, Setting baud rate: %u", rate);
  try {
    if (State().sid < 0) return 0;
    // Only an exact match with the table goes on: 115200 becomes baud=115200, while 14400 is
    // refused before the session sees it.
    if (std::find(std::begin(kSupportedRates), std::end(kSupportedRates), rate) == std::end(kSupportedRates)) {
      return Fail("ComportBaudrateSetup, Baud rate not supported");
    }
    char option[32];
    std::snprintf(option, sizeof option, "baud=%u", rate);
    KALVEX_SessionOptions(State().sid, option);
    return 1;
  } catch (const std::exception&) {
    return Fail("ComportBaudrateSetup, Error setting baud rate");
  }
}

void KALVEX_SetTimeOutDelay(std::uint32_t milliseconds) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SetTimeOutDelay, Setting time out delay %u", milliseconds);
  LegacyState& state = State();
  // Zero selects the default, so 0 stores 2500 and 400 stores 400. Without an open port the value
  // is only kept, for KALVEX_ComportSetup to apply.
  state.timeOutDelayMs = milliseconds == 0 ? kDefaultTimeout : milliseconds;
  if (state.sid >= 0) KALVEX_set_timeout(static_cast<std::uint32_t>(state.sid), state.timeOutDelayMs);
}

// Shares the one stored delay with KALVEX_SetTimeOutDelay and differs only in the cap of 86400000
// ms, one day: 90000000 is cut to that, while 0 passes through and becomes 2500.
void KALVEX_SetMasterTimeOutDelay(std::uint32_t milliseconds) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SetmasterTimeOutDelay, Setting delay %u", milliseconds);
  KALVEX_SetTimeOutDelay(milliseconds > kMasterTimeoutCap ? kMasterTimeoutCap : milliseconds);
}

std::uint32_t KALVEX_GetTimeoutDelay() {
  KALVEX_trace(KALVEX_TRACE_WARN, kGroup, "GetTimeoutDelay, timeout delay %u MS", State().timeOutDelayMs);
  return State().timeOutDelayMs;
}

std::uint32_t KALVEX_GetMasterTimeoutDelay() {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "GetMasterTimeoutDelay, Get delay");
  return KALVEX_GetTimeoutDelay();
}

void KALVEX_LowCpuLoadSleepTime(int milliseconds) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "LowCPuLoadSleepTime, time %d", milliseconds);
  State().lowCpuLoadSleepTime = milliseconds < 0 ? 0 : milliseconds;
}

int KALVEX_GenericFunction(std::uint16_t length, const char* input, std::uint16_t* outLength, char* output,
                           std::uint32_t timeout) {
  try {
    // The precision limits the trace to length characters, since the input need not end in a zero
    // byte.
    KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "GenericFunction, timeout:%u, input bytes:%u, input:%.*s", timeout, length,
                 static_cast<int>(length), input != nullptr ? input : "");
    if (State().sid < 0 || input == nullptr) return 0;
    // The command buffer holds 3,000 characters; longer input is refused, not cut.
    if (length > kReceiveOffer) return Fail("GenericFunction, input longer than 3000 characters refused");
    // Cleared before the exchange, so a failed send or receive leaves an empty string; a call
    // refused above leaves output as it was.
    if (output != nullptr) output[0] = '\0';
    if (!Exchange(input, length, timeout, outLength)) return 0;
    // Tested only after the exchange: with a null output the command is still sent and outLength
    // still set, yet the result is 0.
    if (output == nullptr) return 0;
    std::strcpy(output, State().rxBuffer);
    KALVEX_trace_ascii(KALVEX_TRACE_INFO, kGroup, "GenericFunction, output:%s", output);
    return 1;
  } catch (const std::exception&) {
    return Fail("GenericFunction, exception caught");
  }
}

int KALVEX_va_list_v(std::uint16_t* outLength, char* output, std::uint32_t timeout, const char* format, va_list arguments) {
  if (format == nullptr) return 0;
  char command[kFormatBuffer + 1];
  const int written = std::vsnprintf(command, sizeof command, format, arguments);
  // vsnprintf returns the length the whole text would have had, so a cut command shows up here:
  // 3000 characters fit with their zero byte, 3001 are refused. The check also keeps the 16-bit
  // cast below exact.
  if (written < 0 || static_cast<std::uint32_t>(written) > kFormatBuffer) {
    return Fail("KALVEX_va_list, formatted command longer than 3000 characters refused");
  }
  return KALVEX_GenericFunction(static_cast<std::uint16_t>(written), command, outLength, output, timeout);
}

int KALVEX_va_list(std::uint16_t* outLength, char* output, std::uint32_t timeout, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = KALVEX_va_list_v(outLength, output, timeout, format, arguments);
  va_end(arguments);
  return result;
}

int KALVEX_receive_data(std::uint32_t timeout, char* output, std::uint16_t* outLength) {
  try {
    KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "Receive_data, timeout:%u", timeout);
    LegacyState& state = State();
    if (state.sid < 0) return 0;
    // Unlike the time-out of KALVEX_GenericFunction, this one becomes the new stored default, and
    // 0 means 2500 here too.
    KALVEX_SetTimeOutDelay(timeout);
    state.rxBuffer[0] = '\0';
    if (KALVEX_recv(static_cast<std::uint32_t>(state.sid), state.rxBuffer, kReceiveOffer) == -1) return 0;
    if (outLength != nullptr) *outLength = static_cast<std::uint16_t>(std::strlen(state.rxBuffer));
    // A null output still counts as success here, so a caller can take just the length.
    if (output != nullptr) std::strcpy(output, state.rxBuffer);
    return 1;
  } catch (const std::exception&) {
    return Fail("Receive_data, exception caught");
  }
}

int KALVEX_GenericFunctionCRC32(std::uint16_t length, const char* input, std::uint16_t* outLength, char* output,
                                std::uint32_t timeout) {
  if (input == nullptr) return 0;
  KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "GenericFunctionCR32, timeout:%u, length %u, input:%.*s", timeout, length,
               static_cast<int>(length), input);
  const std::string whole(input, ::strnlen(input, length));
  // The checksum leaves out the at@ prefix, which is written anew in front of it: at@abc() and
  // abc() both give the body abc() and so the same command.
  const std::string body = whole.find("at@") != std::string::npos && whole.size() >= 3 ? whole.substr(3) : whole;
  const std::uint32_t crc = KALVEX_compute_crc32(reinterpret_cast<const unsigned char*>(body.data()),
                                                 static_cast<std::uint32_t>(body.size()));
  char command[kCommandLimit + 1];
  const int written = std::snprintf(command, sizeof command, "at@%%0x%x%%%s", crc, body.c_str());
  // The limit covers the whole command. The prefix, up to eight hex digits and the second percent
  // sign take at most 15 characters, so a body of 1985 always fits.
  if (written < 0 || static_cast<std::uint32_t>(written) > kCommandLimit) {
    return Fail("GenericFunctionCR32, command longer than 2000 characters refused");
  }
  return KALVEX_GenericFunction(static_cast<std::uint16_t>(written), command, outLength, output, timeout);
}

int KALVEX_GenericFunctionBase64(const char* command, const unsigned char* data, int dataLength, char* output,
                                 int outputSize, std::uint32_t timeout) {
  try {
    if (State().sid < 0 || command == nullptr) return 0;
    if (std::strlen(command) > kBase64CommandLimit) return Fail("GenericFunctionBase64, command longer than 200 characters refused");
    // Room for the longest command, the five characters of %b64:, the encoder's limit and a zero
    // byte. With a command of 200 characters, at is 205 and the encoded text may run to 2205, the
    // last index.
    char text[kBase64CommandLimit + 5 + kCommandLimit + 1];
    int at = std::snprintf(text, sizeof text, "%s%%b64:", command);
    const int encoded = KALVEX_base64_encode(data, dataLength, text + at, static_cast<int>(kCommandLimit));
    if (encoded < 0) return 0;
    at += encoded;
    text[at] = '\0';
    std::uint16_t replyLength = 0;
    if (!Exchange(text, static_cast<std::uint16_t>(at), timeout, &replyLength)) return 0;
    if (output == nullptr || outputSize <= 0) return 0;
    // Strictly less, to keep a byte for the terminator: a reply of 10 characters needs an
    // outputSize of 11. With 10, the caller gets the first 9 and a result of 0.
    if (replyLength < outputSize) {
      std::memcpy(output, State().rxBuffer, replyLength);
      output[replyLength] = '\0';
      return 1;
    }
    std::memcpy(output, State().rxBuffer, static_cast<std::size_t>(outputSize - 1));
    output[outputSize - 1] = '\0';
    return Fail("GenericFunctionBase64, Error output buffer to small");
  } catch (const std::exception&) {
    return Fail("GenericFunctionBase64, exception caught");
  }
}

int KALVEX_GetDllVersion(char* buffer) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "Get DLL Version");
  if (buffer == nullptr) return 0;
  // The unknown-version texts are delivered with a result of 1 as well, so a caller has to look at
  // the text to tell them apart.
  std::strcpy(buffer, ReadFileVersion().c_str());
  return 1;
}

void KALVEX_GetCurrentDir(char* buffer) {
  const char* dir = kalvex_current_dir_get();
  if (buffer != nullptr) std::strcpy(buffer, dir);
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "GetCurrentDir, getting current dir %s", dir);
}

void KALVEX_SetCurrentDir(const char* path) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SetCurrentDir, Setting current dir %s", path != nullptr ? path : "(null)");
  if (path == nullptr) {
    // An empty directory is filled from the working directory when next needed.
    char empty[1] = {'\0'};
    kalvex_current_dir_set(empty);
    return;
  }
  kalvex_current_dir_set(path);
}
