// The single-port interface older front ends use: one default session on channel 0 and a
// default time-out kept inside the library.
#pragma once

#include <cstdarg>
#include <cstdint>

int KALVEX_ComportSetup(std::uint8_t port);
int KALVEX_ComportClose();
int KALVEX_ComportBaudrateSetup(std::uint32_t rate);
int KALVEX_SetRTS(std::uint32_t value);
int KALVEX_SetDTR(std::uint32_t value);
void KALVEX_SetTimeOutDelay(std::uint32_t milliseconds);
std::uint32_t KALVEX_GetTimeoutDelay();
void KALVEX_SetMasterTimeOutDelay(std::uint32_t milliseconds);
std::uint32_t KALVEX_GetMasterTimeoutDelay();
void KALVEX_LowCpuLoadSleepTime(int milliseconds);
int KALVEX_GenericFunction(std::uint16_t length, const char* input, std::uint16_t* outLength, char* output,
                           std::uint32_t timeout);
int KALVEX_va_list_v(std::uint16_t* outLength, char* output, std::uint32_t timeout, const char* format, va_list arguments);
int KALVEX_va_list(std::uint16_t* outLength, char* output, std::uint32_t timeout, const char* format, ...);
int KALVEX_receive_data(std::uint32_t timeout, char* output, std::uint16_t* outLength);
int KALVEX_GenericFunctionCRC32(std::uint16_t length, const char* input, std::uint16_t* outLength, char* output,
                                std::uint32_t timeout);
int KALVEX_GenericFunctionBase64(const char* command, const unsigned char* data, int dataLength, char* output,
                                 int outputSize, std::uint32_t timeout);
int KALVEX_GetDllVersion(char* buffer);
void KALVEX_GetCurrentDir(char* buffer);
void KALVEX_SetCurrentDir(const char* path);

namespace kalvex {
// Back to the state of a freshly loaded library (tests).
void LegacyReset();
// The file whose version record the version query reads, in the library directory.
constexpr const char* kLibraryFileName = "libKALVEX.so";
}  // namespace kalvex
