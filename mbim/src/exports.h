// The flat C interface of Tarnwell, as the front ends bind it by name: plain C calling
// convention, Windows widths (ULONG and BOOL are 32-bit, wide text is UTF-16 char16_t) and
// caller-owned buffers. Functions answer 1 for success and 0 for failure unless noted; the
// failing code is kept for GetLastMBIMError.
#pragma once

#include <Tarnwell/Tarnwell_export.h>

#include "platform/types.h"

// Fixed entry sizes of the records and buffers, in UTF-16 units (terminator included).
#define TARNWELL_TEXT_UNITS 64
// The row stride of the profiles array of GetConnectionProfiles: a char16_t has two bytes, so one
// entry takes 8192 bytes and three take 24576. A front end must use the same number, or it finds
// the second row at the wrong place.
#define TARNWELL_PROFILE_UNITS 4096
// The row stride of the message arrays of SmsRead and SmsReadPdu, 1024 bytes an entry.
#define TARNWELL_SMS_UNITS 512

extern "C" {

// The signature has no user pointer, so a front end that needs its own state must find it through
// the ids or keep it globally. The same type serves RegisterEvents, RegisterVendorSpecificEvents
// and RegisterReadDataCallback, so a change here reaches all three.
typedef int (*MbnEventCallback)(const char16_t* interfaceId, ULONG category, const char16_t* serviceId, ULONG code,
                                BYTE* data, ULONG length);

// Front ends lay this record out themselves, so field order and sizes are part of the contract.
// Seven ULONGs of 4 bytes and six texts of 128 bytes make 796 bytes, without padding.
// GetInterfaceCapability writes it after the platform has answered S_OK; on a failure the caller's
// old content stays.
typedef struct TarnwellInterfaceCaps {
  ULONG cellularClass;
  ULONG voiceClass;
  // A mask of the platform's data class bits: test single bits instead of comparing the whole
  // value.
  ULONG dataClass;
  char16_t customDataClass[TARNWELL_TEXT_UNITS];
  ULONG gsmBandClass;
  ULONG cdmaBandClass;
  char16_t customBandClass[TARNWELL_TEXT_UNITS];
  ULONG smsCaps;
  ULONG controlCaps;
  char16_t deviceId[TARNWELL_TEXT_UNITS];
  char16_t manufacturer[TARNWELL_TEXT_UNITS];
  char16_t model[TARNWELL_TEXT_UNITS];
  char16_t firmwareInfo[TARNWELL_TEXT_UNITS];
} TarnwellInterfaceCaps;

// One entry of the provider lists, 128 + 4 + 128 + 4 = 264 bytes, so entry 2 starts at byte 528.
// The numbers are the platform's own, copied without translation.
typedef struct TarnwellProvider {
  char16_t providerId[TARNWELL_TEXT_UNITS];
  // The platform defines these states as bits that can be set together, for example home and
  // registered at once, so test for a bit and not for equality.
  ULONG providerState;
  char16_t providerName[TARNWELL_TEXT_UNITS];
  ULONG dataClass;
} TarnwellProvider;

// Two ids of the same text type, 256 bytes in all. They are not interchangeable: some exports take
// a connection id and others an interface id.
typedef struct TarnwellConnection {
  char16_t connectionId[TARNWELL_TEXT_UNITS];
  char16_t interfaceId[TARNWELL_TEXT_UNITS];
} TarnwellConnection;

typedef struct TarnwellSmsFilter {
  ULONG flag;
  ULONG messageIndex;
} TarnwellSmsFilter;

// Has the same 8-byte layout as TarnwellSmsFilter but is a type of its own, so the compiler stops
// a status from being passed where a filter is expected.
typedef struct TarnwellSmsStatus {
  ULONG flag;
  ULONG messageIndex;
} TarnwellSmsStatus;

// GetSmsConfiguration takes this record for writing and SetSmsConfiguration takes it as const
// input, so one layout of 4 + 4 + 128 + 4 = 140 bytes has to suit both directions.
typedef struct TarnwellSmsConfiguration {
  ULONG cdmaShortMsgSize;
  ULONG maxMessageIndex;
  char16_t serviceCenterAddress[TARNWELL_TEXT_UNITS];
  ULONG smsFormat;
} TarnwellSmsConfiguration;

// Test the flags against zero: a comparison with 1 misses a true that is stored as -1.
typedef struct TarnwellDeviceService {
  char16_t deviceServiceId[TARNWELL_TEXT_UNITS];
  BOOL dataWriteSupported;  // VARIANT_BOOL widened with its sign: true is -1
  BOOL dataReadSupported;
} TarnwellDeviceService;

// ---- library and session ----
TARNWELL_EXPORT extern int nTarnwell;
// Answers an HRESULT, so 0 (S_OK) means success here, the reverse of the exports that answer int.
// DisconnectInterface follows the same rule.
TARNWELL_EXPORT HRESULT ConnectInterface(const char16_t* interfaceId);
TARNWELL_EXPORT HRESULT DisconnectInterface(void* ignored);
// ids points to rows of 64 units, so the id with index 1 starts 128 bytes after the first.
TARNWELL_EXPORT int EnumInterface(ULONG* count, char16_t (*ids)[TARNWELL_TEXT_UNITS]);
// Read it right after the failing call. The inactive entry points answer 0 without touching it, so
// after one of those it still holds the code of an earlier call.
TARNWELL_EXPORT HRESULT GetLastMBIMError(void);
TARNWELL_EXPORT const char16_t* GetErrorCodeString(HRESULT code);
TARNWELL_EXPORT int SetDebugLevel(int level);
TARNWELL_EXPORT int SetWaitTimeout(ULONG kind, ULONG milliseconds);
TARNWELL_EXPORT int GetWaitTimeout(ULONG kind, ULONG* milliseconds);
TARNWELL_EXPORT int StartLogging(const char16_t* path);
TARNWELL_EXPORT int StopLogging(void);

// Entry points kept for old front ends: they do nothing and fail.
TARNWELL_EXPORT int OpenDriver(...);
// The bare ellipsis takes whatever arguments an old front end passes. Under the C calling
// convention the caller clears the stack, so the unread arguments are simply dropped.
TARNWELL_EXPORT int CloseDriver(...);
TARNWELL_EXPORT int GetPin(...);
TARNWELL_EXPORT int GetPinList(...);
TARNWELL_EXPORT int GetSubscriberInformation(...);
TARNWELL_EXPORT int PIN_Enter(...);
TARNWELL_EXPORT int PIN_Enable(...);
TARNWELL_EXPORT int PIN_Disable(...);

// ---- events ----
TARNWELL_EXPORT int RegisterEvents(const char16_t* ignored, void* ignored2, ULONG mask, MbnEventCallback callback);

// ---- interface, radio, registration, signal, provider ----
TARNWELL_EXPORT int GetInterfaceCapability(const char16_t* interfaceId, TarnwellInterfaceCaps* caps);
// For the queries with a single ULONG result, a null result pointer is allowed and just skips the
// store. The result is written on S_OK and otherwise keeps the caller's value.
TARNWELL_EXPORT int GetReadyState(const char16_t* interfaceId, ULONG* readyState);
// Stores exactly 0 or 1, unlike the flags of TarnwellDeviceService.
TARNWELL_EXPORT int InEmergencyMode(const char16_t* interfaceId, BOOL* emergencyMode);
// Has no result parameter: the provider found goes to the trace log, and the caller learns only
// whether the query worked.
TARNWELL_EXPORT int GetHomeProvider(const char16_t* interfaceId);
// count is output only: it is set to 0 on entry and never read as a capacity. With null providers
// the call just gives the count; otherwise the array must have room for the whole list. An empty
// list counts as a failure.
TARNWELL_EXPORT int GetPreferredProviders(const char16_t* interfaceId, ULONG* count, TarnwellProvider* providers);
TARNWELL_EXPORT int GetVisibleProviders(const char16_t* interfaceId, ULONG* age, ULONG* count,
                                        TarnwellProvider* providers);
// Blocks until the scan completes or the scan timeout ends the wait. It hands back no list; call
// GetVisibleProviders for that.
TARNWELL_EXPORT int ScanNetwork(const char16_t* interfaceId);
TARNWELL_EXPORT int GetRegisterState(const char16_t* interfaceId, ULONG* registerState);
TARNWELL_EXPORT int GetRegisterMode(const char16_t* interfaceId, ULONG* registerMode);
TARNWELL_EXPORT int SetRegisterMode(const char16_t* interfaceId, ULONG registerMode, const char16_t* providerId,
                                    ULONG dataClass);
// The hardware state comes first. Both pointers have the same type, so the compiler does not
// notice swapped arguments.
TARNWELL_EXPORT int GetRadioState(const char16_t* interfaceId, ULONG* hardwareState, ULONG* softwareState);
TARNWELL_EXPORT int SetSoftwareRadioState(const char16_t* interfaceId, ULONG radioState);
TARNWELL_EXPORT int GetSignalStrength(const char16_t* interfaceId, ULONG* signalStrength);
TARNWELL_EXPORT int GetSignalError(const char16_t* interfaceId, ULONG* signalError);
TARNWELL_EXPORT int GetCurrentCellularClass(const char16_t* interfaceId, ULONG* cellularClass);
TARNWELL_EXPORT int GetPacketAttachNetworkError(const char16_t* interfaceId, ULONG* networkError);
TARNWELL_EXPORT int GetRegistrationNetworkError(const char16_t* interfaceId, ULONG* networkError);
// The buffer must hold 64 units, the size that the copy is told; no length is passed in.
TARNWELL_EXPORT int GetProviderName(const char16_t* interfaceId, char16_t* providerName);  // 64 units
TARNWELL_EXPORT int GetProviderID(const char16_t* interfaceId, char16_t* providerId);      // 64 units
// connection: an IMbnConnection of the platform, as the connection exports hand them out.
TARNWELL_EXPORT int GetActivationNetworkError(const char16_t* interfaceId, void* connection, ULONG* networkError);
TARNWELL_EXPORT int GetInterfaceActivationNetworkError(const char16_t* interfaceId, ULONG* networkError);

// ---- connections, profiles, data classes ----
TARNWELL_EXPORT int GetConnections(ULONG* count, TarnwellConnection* connections);
// Takes a connection id, while GetInterfaceConnectionState takes an interface id. Connect and
// Disconnect differ from InterfaceConnect and InterfaceDisconnect in the same way, and the
// compiler cannot tell the two kinds of text apart.
TARNWELL_EXPORT int GetConnectionState(const char16_t* connectionId, ULONG* activationState,
                                       char16_t* profileName);  // 64 units
TARNWELL_EXPORT int GetInterfaceConnectionState(const char16_t* interfaceId, ULONG* activationState,
                                                char16_t* profileName);  // 64 units or null
TARNWELL_EXPORT int GetInterfaceConnection(const char16_t* interfaceId, char16_t (*pair)[TARNWELL_TEXT_UNITS]);
TARNWELL_EXPORT int Connect(const char16_t* connectionId, ULONG connectionMode, const char16_t* profile);
TARNWELL_EXPORT int InterfaceConnect(const char16_t* interfaceId, ULONG connectionMode, const char16_t* profile);
TARNWELL_EXPORT int Disconnect(const char16_t* connectionId);
TARNWELL_EXPORT int InterfaceDisconnect(const char16_t* interfaceId);
TARNWELL_EXPORT int GetConnectionProfiles(const char16_t* interfaceId, ULONG* count,
                                          char16_t (*profiles)[TARNWELL_PROFILE_UNITS]);
TARNWELL_EXPORT int GetAvailableDataClasses(const char16_t* interfaceId, ULONG* dataClasses);
TARNWELL_EXPORT int GetCurrentDataClass(const char16_t* interfaceId, ULONG* dataClass);
// Takes narrow text and answers wide text through a returned pointer, where most exports fill a
// buffer of the caller.
TARNWELL_EXPORT const char16_t* getMBIMAdapterName(const char* adapterName);

// ---- SMS ----
TARNWELL_EXPORT int SmsRead(const char16_t* interfaceId, const TarnwellSmsFilter* filter, ULONG format, ULONG* count,
                            char16_t (*messages)[TARNWELL_SMS_UNITS]);
TARNWELL_EXPORT int SmsReadPdu(const char16_t* interfaceId, ULONG* count, char16_t (*messages)[TARNWELL_SMS_UNITS]);
TARNWELL_EXPORT int SmsDelete(const char16_t* interfaceId, const TarnwellSmsFilter* filter);
TARNWELL_EXPORT int GetSmsStatus(const char16_t* interfaceId, TarnwellSmsStatus* status);
TARNWELL_EXPORT int SmsSendPdu(const char16_t* interfaceId, const char16_t* pdu, ULONG size);
TARNWELL_EXPORT int SmsSendCdmaPdu(const char16_t* interfaceId, const char16_t* hexText, ULONG byteCount);
TARNWELL_EXPORT int SmsSendCdma(const char16_t* interfaceId, const char16_t* address, ULONG encoding, ULONG language,
                                ULONG sizeInCharacters, const char16_t* hexText);
TARNWELL_EXPORT int GetSmsConfiguration(const char16_t* interfaceId, TarnwellSmsConfiguration* configuration);
TARNWELL_EXPORT int SetSmsConfiguration(const char16_t* interfaceId, const TarnwellSmsConfiguration* configuration);

// ---- device services and vendor pass-through ----
TARNWELL_EXPORT int EnumerateDeviceServices(const char16_t* interfaceId, ULONG* count,
                                            TarnwellDeviceService* services);
TARNWELL_EXPORT int QuerySupportedCommands(const char16_t* interfaceId, const char16_t* deviceServiceId, ULONG* count,
                                           ULONG* commandIds);
TARNWELL_EXPORT int OpenCommandSession(const char16_t* interfaceId, const char16_t* deviceServiceId);
TARNWELL_EXPORT int CloseCommandSession(const char16_t* interfaceId, const char16_t* deviceServiceId);
TARNWELL_EXPORT int OpenDataSession(const char16_t* interfaceId, const char16_t* deviceServiceId);
TARNWELL_EXPORT int CloseDataSession(const char16_t* interfaceId, const char16_t* deviceServiceId);
TARNWELL_EXPORT int QueryCommand(const char16_t* interfaceId, const char16_t* deviceServiceId, ULONG commandId,
                                 ULONG dataLength, const BYTE* data, ULONG* responseLength, BYTE* response);
TARNWELL_EXPORT int SetCommand(const char16_t* interfaceId, const char16_t* deviceServiceId, ULONG commandId,
                               ULONG dataLength, const BYTE* data, ULONG* responseLength, BYTE* response);
// Has the parameters of QueryCommand and SetCommand behind a selector, but with pointers to
// non-const data.
TARNWELL_EXPORT int QuerySetCommandVS(int isSet, char16_t* interfaceId, char16_t* deviceServiceId, ULONG commandId,
                                      ULONG dataLength, BYTE* data, ULONG* responseLength, BYTE* response);
TARNWELL_EXPORT int SetVendorSpecific(const char16_t* interfaceId, ULONG length, const BYTE* data,
                                      ULONG* responseLength, BYTE* response);  // response: 4096 bytes
TARNWELL_EXPORT int RegisterVendorSpecificEvents(const char16_t* interfaceId, const char16_t* deviceServiceId,
                                                 BOOL enable, MbnEventCallback callback);
TARNWELL_EXPORT int RegisterReadDataCallback(const char16_t* ignored, const char16_t* ignored2, BOOL enable,
                                             MbnEventCallback callback);

}  // extern "C"
