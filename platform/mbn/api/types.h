// Values of the Mobile Broadband API: result codes, enumerations and records, with the
// platform's numbering, so callers can log and act on them as they would on Windows.
#pragma once

#include <string>
#include <vector>

#include "platform/error/hresult.h"
#include "platform/types.h"

namespace mbn {

using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Failures of the Mobile Broadband service (facility 0x54).
inline constexpr HRESULT E_MBN_CONTEXT_NOT_ACTIVATED = static_cast<HRESULT>(0x80548201u);
inline constexpr HRESULT E_MBN_BAD_SIM = static_cast<HRESULT>(0x80548202u);
inline constexpr HRESULT E_MBN_DATA_CLASS_NOT_AVAILABLE = static_cast<HRESULT>(0x80548203u);
inline constexpr HRESULT E_MBN_INVALID_ACCESS_STRING = static_cast<HRESULT>(0x80548204u);
inline constexpr HRESULT E_MBN_MAX_ACTIVATED_CONTEXTS = static_cast<HRESULT>(0x80548205u);
inline constexpr HRESULT E_MBN_PACKET_SVC_DETACHED = static_cast<HRESULT>(0x80548206u);
inline constexpr HRESULT E_MBN_RADIO_POWER_OFF = static_cast<HRESULT>(0x80548208u);
inline constexpr HRESULT E_MBN_SERVICE_NOT_ACTIVATED = static_cast<HRESULT>(0x80548209u);
inline constexpr HRESULT E_MBN_SIM_NOT_INSERTED = static_cast<HRESULT>(0x8054820Au);
inline constexpr HRESULT E_MBN_VOICE_CALL_IN_PROGRESS = static_cast<HRESULT>(0x8054820Bu);
inline constexpr HRESULT E_MBN_NOT_REGISTERED = static_cast<HRESULT>(0x8054820Du);
inline constexpr HRESULT E_MBN_PIN_REQUIRED = static_cast<HRESULT>(0x80548210u);
inline constexpr HRESULT E_MBN_PIN_DISABLED = static_cast<HRESULT>(0x80548211u);
inline constexpr HRESULT E_MBN_FAILURE = static_cast<HRESULT>(0x80548212u);
inline constexpr HRESULT E_MBN_SMS_ENCODING_NOT_SUPPORTED = static_cast<HRESULT>(0x80548220u);
inline constexpr HRESULT E_MBN_SMS_LANG_NOT_SUPPORTED = static_cast<HRESULT>(0x80548223u);
inline constexpr HRESULT E_MBN_SMS_MEMORY_FAILURE = static_cast<HRESULT>(0x80548224u);
inline constexpr HRESULT E_MBN_SMS_NETWORK_TIMEOUT = static_cast<HRESULT>(0x80548225u);
inline constexpr HRESULT E_MBN_SMS_UNKNOWN_SMSC_ADDRESS = static_cast<HRESULT>(0x80548226u);
inline constexpr HRESULT E_MBN_SMS_FORMAT_NOT_SUPPORTED = static_cast<HRESULT>(0x80548227u);
inline constexpr HRESULT E_MBN_SMS_OPERATION_NOT_ALLOWED = static_cast<HRESULT>(0x80548228u);
inline constexpr HRESULT E_MBN_SMS_MEMORY_FULL = static_cast<HRESULT>(0x80548229u);

// ERROR_NOT_SUPPORTED as an HRESULT: what a device answers for a command it does not know.
inline constexpr HRESULT E_MBN_NOT_SUPPORTED_HR = static_cast<HRESULT>(0x80070032u);
// An object of an interface that has gone away (ERROR_DEVICE_NOT_CONNECTED).
inline constexpr HRESULT E_MBN_DEVICE_GONE = static_cast<HRESULT>(0x8007048Fu);
// No such connection, service or profile (ERROR_NOT_FOUND).
inline constexpr HRESULT E_MBN_NOT_FOUND = static_cast<HRESULT>(0x80070490u);
// A class that this system does not register (the device-services manager on 6.1).
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// Unadvise with a cookie that is not advised.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);

enum MBN_READY_STATE : ULONG {
  MBN_READY_STATE_OFF = 0,
  MBN_READY_STATE_INITIALIZED = 1,
  MBN_READY_STATE_SIM_NOT_INSERTED = 2,
  MBN_READY_STATE_BAD_SIM = 3,
  MBN_READY_STATE_FAILURE = 4,
  MBN_READY_STATE_NOT_ACTIVATED = 5,
  MBN_READY_STATE_DEVICE_LOCKED = 6,
  MBN_READY_STATE_DEVICE_BLOCKED = 7,
};

enum MBN_REGISTER_STATE : ULONG {
  MBN_REGISTER_STATE_NONE = 0,
  MBN_REGISTER_STATE_DEREGISTERED = 1,
  MBN_REGISTER_STATE_SEARCHING = 2,
  MBN_REGISTER_STATE_HOME = 3,
  MBN_REGISTER_STATE_ROAMING = 4,
  MBN_REGISTER_STATE_PARTNER = 5,
  MBN_REGISTER_STATE_DENIED = 6,
};

enum MBN_REGISTER_MODE : ULONG {
  MBN_REGISTER_MODE_NONE = 0,
  MBN_REGISTER_MODE_AUTOMATIC = 1,
  MBN_REGISTER_MODE_MANUAL = 2,
};

enum MBN_RADIO : ULONG {
  MBN_RADIO_OFF = 0,
  MBN_RADIO_ON = 1,
};

enum MBN_ACTIVATION_STATE : ULONG {
  MBN_ACTIVATION_STATE_NONE = 0,
  MBN_ACTIVATION_STATE_ACTIVATED = 1,
  MBN_ACTIVATION_STATE_ACTIVATING = 2,
  MBN_ACTIVATION_STATE_DEACTIVATED = 3,
  MBN_ACTIVATION_STATE_DEACTIVATING = 4,
};

enum MBN_CONNECTION_MODE : ULONG {
  MBN_CONNECTION_MODE_PROFILE = 0,
  MBN_CONNECTION_MODE_TMP_PROFILE = 1,
};

enum MBN_SMS_FORMAT : ULONG {
  MBN_SMS_FORMAT_NONE = 0,
  MBN_SMS_FORMAT_PDU = 1,
};

enum MBN_SMS_FLAG : ULONG {
  MBN_SMS_FLAG_ALL = 0,
  MBN_SMS_FLAG_INDEX = 1,
  MBN_SMS_FLAG_NEW = 2,
  MBN_SMS_FLAG_OLD = 3,
  MBN_SMS_FLAG_SENT = 4,
  MBN_SMS_FLAG_DRAFT = 5,
};

enum MBN_MSG_STATUS : ULONG {
  MBN_MSG_STATUS_NEW = 0,
  MBN_MSG_STATUS_OLD = 1,
  MBN_MSG_STATUS_DRAFT = 2,
  MBN_MSG_STATUS_SENT = 3,
};

// Encoding and language of a CDMA message are passed through unchanged.
using MBN_SMS_CDMA_ENCODING = ULONG;
using MBN_SMS_CDMA_LANG = ULONG;

struct MBN_INTERFACE_CAPS {
  ULONG cellularClass = 0;
  ULONG voiceClass = 0;
  ULONG dataClass = 0;
  std::u16string customDataClass;
  ULONG gsmBandClass = 0;
  ULONG cdmaBandClass = 0;
  std::u16string customBandClass;
  ULONG smsCaps = 0;
  ULONG controlCaps = 0;
  std::u16string deviceID;
  std::u16string manufacturer;
  std::u16string model;
  std::u16string firmwareInfo;
};

struct MBN_PROVIDER {
  std::u16string providerID;
  ULONG providerState = 0;
  std::u16string providerName;
  ULONG dataClass = 0;
};

struct MBN_SMS_FILTER {
  ULONG flag = MBN_SMS_FLAG_ALL;
  ULONG messageIndex = 0;
};

struct MBN_SMS_STATUS_INFO {
  ULONG flag = 0;
  ULONG messageIndex = 0;
};

struct MBN_DEVICE_SERVICE {
  std::u16string deviceServiceID;
  VARIANT_BOOL dataWriteSupported = VARIANT_FALSE;
  VARIANT_BOOL dataReadSupported = VARIANT_FALSE;
};

// One message of an SMS read: PDU messages carry their PDU as hex text.
struct MBN_SMS_READ_MSG {
  MBN_SMS_FORMAT format = MBN_SMS_FORMAT_PDU;
  ULONG index = 0;
  MBN_MSG_STATUS status = MBN_MSG_STATUS_NEW;
  std::u16string pduData;
};

enum MBN_DEVICE_SERVICES_INTERFACE_STATE : ULONG {
  MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_ARRIVAL = 0,
  MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_REMOVAL = 1,
};

using Bytes = std::vector<BYTE>;

}  // namespace mbn
