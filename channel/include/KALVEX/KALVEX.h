// The serial channel library's interface for programs that load libKALVEX.so: flat C functions
// under undecorated names. Text arguments are 8-bit C strings; buffers belong to the caller.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sessions, transports, errors.
int KALVEX_SessionOpen(const char* name, const char* options);
int KALVEX_SessionOptions(int session, const char* option);
int KALVEX_SessionClose(int session);
int KALVEX_QueryConnTypes(char* buffer, int size);
int KALVEX_QueryOpenPorts(const char* type, char* buffer, int size);
int KALVEX_QueryConnOptions(const char* type, char* buffer, int size);
int KALVEX_QueryOptionRange(const char* type, const char* option, char* buffer, int size);
void KALVEX_SearchPluginDll(const char* directory);
int KALVEX_RequestBaudrate(int session, int rate);
int KALVEX_errno(void);
const char* KALVEX_err_string(int number);

// Channels, transactions, sockets.
int KALVEX_tsend(uint32_t handle, const char* data, int length, uint32_t* transactionId);
int KALVEX_send(uint32_t handle, const char* data, int length);
// Channel 0 is shared by every process attached to the session, by design: a reply on it goes to
// whichever process reads channel 0 first, and may be the answer to another process's command.
// A process that needs its own replies opens a dedicated channel (KALVEX_DedChOpen) and sends and
// receives on that handle; only the process that opened it reads it. On a socket handle the
// transaction id handed back is the socket's id.
int KALVEX_trecv(uint32_t handle, char* buffer, uint32_t size, uint32_t* transactionId);
int KALVEX_recv(uint32_t handle, char* buffer, uint32_t size);
int KALVEX_set_timeout(uint32_t handle, uint32_t milliseconds);
int KALVEX_DedChOpen(int session);
int KALVEX_DedChClose(uint32_t handle);
int KALVEX_ChannelModify(uint32_t handle, const char* options);
int KALVEX_ConnectionCheck(uint32_t handle);
int KALVEX_FlushReceiveBuffer(uint32_t handle);
int KALVEX_SplitUnsolicited(uint32_t handle);
int KALVEX_SocketCreate(uint32_t handle, const char* name, int maxConnections);
int KALVEX_SocketConnect(uint32_t handle, const char* peer);
int KALVEX_SocketDisconnect(uint32_t handle);
int KALVEX_SocketClose(uint32_t handle);

// The single-port interface.
int KALVEX_ComportSetup(unsigned char port);
int KALVEX_ComportClose(void);
int KALVEX_ComportBaudrateSetup(uint32_t rate);
int KALVEX_SetRTS(uint32_t value);
int KALVEX_SetDTR(uint32_t value);
void KALVEX_SetTimeOutDelay(uint32_t milliseconds);
uint32_t KALVEX_GetTimeoutDelay(void);
void KALVEX_SetMasterTimeOutDelay(uint32_t milliseconds);
uint32_t KALVEX_GetMasterTimeoutDelay(void);
void KALVEX_LowCpuLoadSleepTime(int milliseconds);
int KALVEX_GenericFunction(uint16_t length, const char* input, uint16_t* outLength, char* output, uint32_t timeout);
int KALVEX_va_list(uint16_t* outLength, char* output, uint32_t timeout, const char* format, ...);
int KALVEX_receive_data(uint32_t timeout, char* output, uint16_t* outLength);
int KALVEX_GenericFunctionCRC32(uint16_t length, const char* input, uint16_t* outLength, char* output,
                                uint32_t timeout);
int KALVEX_GenericFunctionBase64(const char* command, const unsigned char* data, int dataLength, char* output,
                                 int outputSize, uint32_t timeout);
int KALVEX_GetDllVersion(char* buffer);
void KALVEX_GetCurrentDir(char* buffer);
void KALVEX_SetCurrentDir(const char* path);

// Text formatting and parsing.
char* gti_sprintf(char* output, const char* format, ...);
char* gti_sprintf_va(char* output, const char* format, va_list arguments);
char* KALVEX_sprintf(char* output, const char* format, ...);
char* KALVEX_vsprintf(char* output, const char* format, va_list arguments);
int gti_slookup(const char* name, const char* format, const char* reply, void* output);
int KALVEX_slookup(const char* name, const char* format, const char* reply, void* output);

// Trace.
void KALVEX_trace(int severity, const char* group, const char* format, ...);
void KALVEX_trace_setGroupFilter(const char* group);
void KALVEX_trace_setSeverityLevel(int severity);
int KALVEX_start_trace(void);
int KALVEX_stop_trace(void);
const char* KALVEX_GetLastError(void);

#ifdef __cplusplus
}
#endif
