/*
 * Reads a scenario from JSON into the script structs, checking each value's type and range on the
 * way. LoadScenarioFile fetches the text, ParseScenario parses it, and ReadInterface descends
 * through the smaller readers, each of which gets the JSON value and its path. Keys that are
 * absent leave the struct's default in place. The first bad value ends the whole load with a
 * runtime_error naming that path, so a caller never receives a half-read scenario.
 */
#include "platform/mbn/scenario/scenario.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/fs/input_file.h"
#include "platform/text/codec.h"

namespace mbn::scenario {
namespace {

using Json = nlohmann::json;

// Names are matched exactly, including case. The array size must follow the number of rows: a size
// too large would leave rows with an empty name and the value 0, and ResultFromName would then
// take an empty text for S_OK.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 34> kResultNames{{
    {"S_OK", 0x00000000u},
    {"S_FALSE", 0x00000001u},
    {"E_PENDING", 0x8000000Au},
    {"E_FAIL", 0x80004005u},
    {"E_POINTER", 0x80004003u},
    {"E_NOINTERFACE", 0x80004002u},
    {"E_INVALIDARG", 0x80070057u},
    {"E_NOTIMPL", 0x80004001u},
    {"E_NOT_SUPPORTED", 0x80070032u},
    {"E_NOT_FOUND", 0x80070490u},
    {"E_MBN_CONTEXT_NOT_ACTIVATED", 0x80548201u},
    {"E_MBN_BAD_SIM", 0x80548202u},
    {"E_MBN_DATA_CLASS_NOT_AVAILABLE", 0x80548203u},
    {"E_MBN_INVALID_ACCESS_STRING", 0x80548204u},
    {"E_MBN_MAX_ACTIVATED_CONTEXTS", 0x80548205u},
    {"E_MBN_PACKET_SVC_DETACHED", 0x80548206u},
    {"E_MBN_RADIO_POWER_OFF", 0x80548208u},
    {"E_MBN_SERVICE_NOT_ACTIVATED", 0x80548209u},
    {"E_MBN_SIM_NOT_INSERTED", 0x8054820Au},
    {"E_MBN_VOICE_CALL_IN_PROGRESS", 0x8054820Bu},
    {"E_MBN_NOT_REGISTERED", 0x8054820Du},
    {"E_MBN_PIN_REQUIRED", 0x80548210u},
    {"E_MBN_PIN_DISABLED", 0x80548211u},
    {"E_MBN_FAILURE", 0x80548212u},
    {"E_MBN_SMS_ENCODING_NOT_SUPPORTED", 0x80548220u},
    {"E_MBN_SMS_LANG_NOT_SUPPORTED", 0x80548223u},
    {"E_MBN_SMS_MEMORY_FAILURE", 0x80548224u},
    {"E_MBN_SMS_NETWORK_TIMEOUT", 0x80548225u},
    {"E_MBN_SMS_UNKNOWN_SMSC_ADDRESS", 0x80548226u},
    {"E_MBN_SMS_FORMAT_NOT_SUPPORTED", 0x80548227u},
    {"E_MBN_SMS_OPERATION_NOT_ALLOWED", 0x80548228u},
    {"E_MBN_SMS_MEMORY_FULL", 0x80548229u},
    {"E_ACCESSDENIED", 0x80070005u},
    {"E_OUTOFMEMORY", 0x8007000Eu},
}};

// Throws in every case. The noreturn mark is what lets Result end in a call to it without a return
// statement.
[[noreturn]] void Fail(const std::string& where, const std::string& why) {
  throw std::runtime_error("scenario: " + where + ": " + why);
}

// The type is tested first so that a wrong value is reported with its path rather than as an
// exception of the JSON library.
std::u16string Text(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "expected a text");
  return platform::text::Utf8ToUtf16(j.get<std::string>());
}

// A whole number of JSON in [minimum, maximum]; unsigned ones above the signed range included.
std::int64_t WholeNumber(const Json& j, const std::string& where, std::int64_t minimum, std::int64_t maximum,
                         const char* expected) {
  // Has to precede the signed read: 18446744073709551615 fetched as a signed 64-bit number would
  // turn into -1, which the range of Result would accept.
  if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(maximum)) Fail(where, expected);
  // Numbers written with a fraction are refused even when whole, such as 3.0, because the parser
  // stores them as floating point.
  if (!j.is_number_integer()) Fail(where, expected);
  const std::int64_t value = j.get<std::int64_t>();
  if (value < minimum || value > maximum) Fail(where, expected);
  return value;
}

// Accepts a code in its signed or unsigned spelling: -2147467259 and 2147500037 both become
// 0x80004005. The range therefore runs from the smallest signed to the largest unsigned 32-bit
// value.
HRESULT Result(const Json& j, const std::string& where) {
  if (j.is_number_integer()) {
    return static_cast<HRESULT>(WholeNumber(j, where, INT32_MIN, 0xFFFFFFFF, "expected a 32-bit result code"));
  }
  if (j.is_string()) {
    // The text may also be a numeral such as "0x80004005", since ResultFromName falls back to
    // numbers when no name fits.
    if (auto value = ResultFromName(j.get<std::string>())) return *value;
    Fail(where, "unknown result code \"" + j.get<std::string>() + "\"");
  }
  Fail(where, "expected a result code (name or number)");
}

ULONG Number(const Json& j, const std::string& where) {
  return static_cast<ULONG>(WholeNumber(j, where, 0, 0xFFFFFFFF, "expected a whole number from 0 to 4294967295"));
}

// The upper limit is the largest int, so the cast keeps the value.
int Millis(const Json& j, const std::string& where) {
  return static_cast<int>(WholeNumber(j, where, 0, 0x7FFFFFFF, "expected milliseconds (0 to 2147483647)"));
}

// 0 and 1 are not taken for false and true.
bool Flag(const Json& j, const std::string& where) {
  if (!j.is_boolean()) Fail(where, "expected true or false");
  return j.get<bool>();
}

// Spaces are dropped before the digits are paired, so "01 0A ff" and "010Aff" give the same three
// bytes, and "0 1" is the single byte 01. Other separators are refused, and an empty text gives no
// bytes.
Bytes HexBytes(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "expected hex text");
  std::string digits;
  for (char c : j.get<std::string>()) {
    if (c == ' ') continue;
    // The cast matters: isxdigit is undefined for a negative char, which a non-ASCII byte can be.
    if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(where, std::string("not a hex digit: '") + c + "'");
    digits += c;
  }
  if (digits.size() % 2 != 0) Fail(where, "odd number of hex digits");
  Bytes bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // stoi can't throw here, because the digits were checked above and two of them make at most
    // 255.
    bytes.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Calls read(value, where) when the key is present.
template <class Read>
void Optional(const Json& object, const char* key, const std::string& where, Read read) {
  // A missing key means read is not called and the target keeps its default. A key set to null
  // counts as present, so readers such as Text or Number refuse it. Keys that no reader asks for
  // go unnoticed. The path grows at each level, for example "interfaces[0].sms.max_index".
  if (auto it = object.find(key); it != object.end()) read(*it, where + "." + key);
}

// Needed before Optional is used: find on a list or a number reports no match, so a value of the
// wrong kind would otherwise pass as an object with all its keys missing.
void ExpectObject(const Json& j, const std::string& where) {
  if (!j.is_object()) Fail(where, "expected an object");
}

// Each field is optional, so an empty object gives an operation with the defaults of OpScript.
// ReadCommands uses this too, for the same keys inside a command.
OpScript ReadOp(const Json& j, const std::string& where) {
  ExpectObject(j, where);
  OpScript op;
  Optional(j, "result", where, [&](const Json& v, const std::string& w) { op.result = Result(v, w); });
  Optional(j, "times", where, [&](const Json& v, const std::string& w) { op.times = static_cast<int>(Number(v, w)); });
  Optional(j, "status", where, [&](const Json& v, const std::string& w) { op.status = Result(v, w); });
  Optional(j, "delay_ms", where, [&](const Json& v, const std::string& w) { op.delayMs = Millis(v, w); });
  Optional(j, "completes", where, [&](const Json& v, const std::string& w) { op.completes = Flag(v, w); });
  Optional(j, "before_return", where, [&](const Json& v, const std::string& w) { op.beforeReturn = Flag(v, w); });
  return op;
}

// The operation names are not compared with a list of known ones, so a misspelled name is stored
// without an error.
std::map<std::string, OpScript> ReadOps(const Json& j, const std::string& where) {
  ExpectObject(j, where);
  std::map<std::string, OpScript> ops;
  for (const auto& [name, value] : j.items()) ops[name] = ReadOp(value, where + "." + name);
  return ops;
}

// JSON keys are texts, so the CID is written as a decimal key: "7" becomes 7. An empty key, a sign
// or a leading letter is refused.
std::map<ULONG, CommandScript> ReadCommands(const Json& j, const std::string& where) {
  ExpectObject(j, where);
  std::map<ULONG, CommandScript> commands;
  for (const auto& [key, value] : j.items()) {
    const std::string w = where + "." + key;
    ULONG cid = 0;
    if (std::from_chars(key.data(), key.data() + key.size(), cid).ec != std::errc{}) Fail(w, "key is not a CID");
    CommandScript command;
    // The operation's keys and the command's own sit side by side in one object: {"delay_ms": 50,
    // "response": "01 02"} sets a delay and a two-byte response.
    command.op = ReadOp(value, w);
    Optional(value, "response", w, [&](const Json& v, const std::string& ww) { command.response = HexBytes(v, ww); });
    Optional(value, "response_id", w, [&](const Json& v, const std::string& ww) { command.responseId = Number(v, ww); });
    Optional(value, "mbim_status", w, [&](const Json& v, const std::string& ww) { command.mbimStatus = Number(v, ww); });
    commands[cid] = std::move(command);
  }
  return commands;
}

ServiceScript ReadService(const Json& j, const std::string& where) {
  ExpectObject(j, where);
  ServiceScript service;
  // Tested before the lookup below, because operator[] on a constant JSON object must not be given
  // a key it lacks.
  if (!j.contains("id")) Fail(where, "a device service needs its \"id\"");
  service.id = Text(j["id"], where + ".id");
  Optional(j, "data_write", where, [&](const Json& v, const std::string& w) { service.dataWrite = Flag(v, w); });
  Optional(j, "data_read", where, [&](const Json& v, const std::string& w) { service.dataRead = Flag(v, w); });
  Optional(j, "supported_commands", where, [&](const Json& v, const std::string& w) {
    if (!v.is_array()) Fail(w, "expected a list of CIDs");
    // Created before the loop so that an empty list differs from a missing key: [] gives a present
    // list without CIDs, while no key leaves the optional as it was.
    service.supportedCommands.emplace();
    for (std::size_t i = 0; i < v.size(); ++i) service.supportedCommands->push_back(Number(v[i], w));
  });
  // Commands are held in separate maps for set and query, so one CID can have a different script
  // for each direction.
  Optional(j, "set", where, [&](const Json& v, const std::string& w) { service.set = ReadCommands(v, w); });
  Optional(j, "query", where, [&](const Json& v, const std::string& w) { service.query = ReadCommands(v, w); });
  Optional(j, "ops", where, [&](const Json& v, const std::string& w) { service.ops = ReadOps(v, w); });
  return service;
}

// No field is required here, not even the id; an empty object gives a provider with default
// values.
MBN_PROVIDER ReadProvider(const Json& j, const std::string& where) {
  ExpectObject(j, where);
  MBN_PROVIDER p;
  Optional(j, "id", where, [&](const Json& v, const std::string& w) { p.providerID = Text(v, w); });
  Optional(j, "name", where, [&](const Json& v, const std::string& w) { p.providerName = Text(v, w); });
  Optional(j, "state", where, [&](const Json& v, const std::string& w) { p.providerState = Number(v, w); });
  Optional(j, "data_class", where, [&](const Json& v, const std::string& w) { p.dataClass = Number(v, w); });
  return p;
}

std::vector<MBN_PROVIDER> ReadProviders(const Json& j, const std::string& where) {
  if (!j.is_array()) Fail(where, "expected a list of providers");
  std::vector<MBN_PROVIDER> providers;
  // The position goes into the path, so a bad name in the second entry is reported as
  // "visible_providers[1].name" after the interface's own path.
  for (std::size_t i = 0; i < j.size(); ++i) providers.push_back(ReadProvider(j[i], where + "[" + std::to_string(i) + "]"));
  return providers;
}

MBN_INTERFACE_CAPS ReadCaps(const Json& j, const std::string& where) {
  ExpectObject(j, where);
  MBN_INTERFACE_CAPS c;
  // These two helpers tie a JSON key to a field by reference, with the checks of Number and Text.
  // A new capability needs one more line below, provided its field has one of these two types.
  auto number = [&](const char* key, ULONG& field) {
    Optional(j, key, where, [&](const Json& v, const std::string& w) { field = Number(v, w); });
  };
  auto text = [&](const char* key, std::u16string& field) {
    Optional(j, key, where, [&](const Json& v, const std::string& w) { field = Text(v, w); });
  };
  number("cellular_class", c.cellularClass);
  number("voice_class", c.voiceClass);
  number("data_class", c.dataClass);
  text("custom_data_class", c.customDataClass);
  number("gsm_band_class", c.gsmBandClass);
  number("cdma_band_class", c.cdmaBandClass);
  text("custom_band_class", c.customBandClass);
  number("sms_caps", c.smsCaps);
  number("control_caps", c.controlCaps);
  text("device_id", c.deviceID);
  text("manufacturer", c.manufacturer);
  text("model", c.model);
  text("firmware_info", c.firmwareInfo);
  return c;
}

SmsScript ReadSms(const Json& j, const std::string& where) {
  ExpectObject(j, where);
  SmsScript sms;
  Optional(j, "messages", where, [&](const Json& v, const std::string& w) {
    if (!v.is_array()) Fail(w, "expected a list of messages");
    for (std::size_t i = 0; i < v.size(); ++i) {
      const std::string wi = w + "[" + std::to_string(i) + "]";
      ExpectObject(v[i], wi);
      MBN_SMS_READ_MSG m;
      // The default index is the position counted from 1, and a given index doesn't shift those
      // that follow: a first message with index 7 and a second without one get 7 and 2. Duplicates
      // are not refused.
      m.index = static_cast<ULONG>(i + 1);
      Optional(v[i], "index", wi, [&](const Json& x, const std::string& wx) { m.index = Number(x, wx); });
      // The number is cast without a check against the enum. A message with a status outside the
      // known ones can still be found by the ALL and INDEX filters of the SMS object, but not by
      // those for a status.
      Optional(v[i], "status", wi,
               [&](const Json& x, const std::string& wx) { m.status = static_cast<MBN_MSG_STATUS>(Number(x, wx)); });
      Optional(v[i], "pdu", wi, [&](const Json& x, const std::string& wx) { m.pduData = Text(x, wx); });
      sms.messages.push_back(std::move(m));
    }
  });
  // Read independently of the messages: listing new messages does not set this status.
  Optional(j, "status", where, [&](const Json& v, const std::string& w) {
    ExpectObject(v, w);
    Optional(v, "flag", w, [&](const Json& x, const std::string& wx) { sms.status.flag = Number(x, wx); });
    Optional(v, "index", w, [&](const Json& x, const std::string& wx) { sms.status.messageIndex = Number(x, wx); });
  });
  Optional(j, "service_center", where, [&](const Json& v, const std::string& w) { sms.serviceCenterAddress = Text(v, w); });
  Optional(j, "max_index", where, [&](const Json& v, const std::string& w) { sms.maxMessageIndex = Number(v, w); });
  Optional(j, "cdma_short_msg_size", where, [&](const Json& v, const std::string& w) { sms.cdmaShortMsgSize = Number(v, w); });
  Optional(j, "format", where,
           [&](const Json& v, const std::string& w) { sms.format = static_cast<MBN_SMS_FORMAT>(Number(v, w)); });
  return sms;
}

TraceScript ReadTrace(const Json& j, const std::string& where) {
  ExpectObject(j, where);
  TraceScript t;
  Optional(j, "service", where, [&](const Json& v, const std::string& w) { t.service = Text(v, w); });
  Optional(j, "start_cid", where, [&](const Json& v, const std::string& w) { t.startCid = Number(v, w); });
  Optional(j, "block_bytes", where, [&](const Json& v, const std::string& w) {
    t.blockBytes = Number(v, w);
    // Runs just for a value given in the file; the default of TraceScript does not pass through
    // this check.
    if (t.blockBytes < 4) Fail(w, "a block holds at least its 4-byte sequence number");
  });
  Optional(j, "interval_ms", where, [&](const Json& v, const std::string& w) { t.intervalMs = Millis(v, w); });
  Optional(j, "total", where, [&](const Json& v, const std::string& w) { t.total = static_cast<int>(Number(v, w)); });
  Optional(j, "event_id", where, [&](const Json& v, const std::string& w) { t.eventId = Number(v, w); });
  Optional(j, "delivery", where, [&](const Json& v, const std::string& w) {
    // A value that isn't a text becomes an empty name, which equals none of the three and so ends
    // in the same error as an unknown one.
    const std::string name = v.is_string() ? v.get<std::string>() : "";
    if (name == "read_data") t.delivery = TraceScript::kReadData;
    else if (name == "event_notification") t.delivery = TraceScript::kEventNotification;
    else if (name == "vendor_event") t.delivery = TraceScript::kVendorEvent;
    else Fail(w, "expected read_data, event_notification or vendor_event");
  });
  return t;
}

// The id is the one required key. The nested objects for registration, radio, signal, connection
// and reboot are read in place, while caps, providers, SMS, services and trace have readers of
// their own that return a whole value.
InterfaceScript ReadInterface(const Json& j, const std::string& where) {
  ExpectObject(j, where);
  InterfaceScript s;
  if (!j.contains("id")) Fail(where, "an interface needs its \"id\"");
  s.id = Text(j["id"], where + ".id");
  Optional(j, "arrive_ms", where, [&](const Json& v, const std::string& w) { s.arriveMs = Millis(v, w); });
  Optional(j, "remove_ms", where, [&](const Json& v, const std::string& w) { s.removeMs = Millis(v, w); });
  Optional(j, "caps", where, [&](const Json& v, const std::string& w) { s.caps = ReadCaps(v, w); });
  // Enum fields here and below are given as numbers, not names, and are cast without a check that
  // the enum has such a value.
  Optional(j, "ready_state", where,
           [&](const Json& v, const std::string& w) { s.readyState = static_cast<MBN_READY_STATE>(Number(v, w)); });
  Optional(j, "emergency_mode", where, [&](const Json& v, const std::string& w) { s.emergencyMode = Flag(v, w); });
  Optional(j, "home_provider", where, [&](const Json& v, const std::string& w) { s.homeProvider = ReadProvider(v, w); });
  Optional(j, "preferred_providers", where,
           [&](const Json& v, const std::string& w) { s.preferredProviders = ReadProviders(v, w); });
  Optional(j, "visible_providers", where,
           [&](const Json& v, const std::string& w) { s.visibleProviders = ReadProviders(v, w); });
  Optional(j, "visible_providers_age", where,
           [&](const Json& v, const std::string& w) { s.visibleProvidersAge = Number(v, w); });
  Optional(j, "subscriber_id", where, [&](const Json& v, const std::string& w) { s.subscriberId = Text(v, w); });
  Optional(j, "registration", where, [&](const Json& v, const std::string& w) {
    ExpectObject(v, w);
    // A reference into the result, so the given keys are written straight to it and the others
    // keep their defaults.
    RegistrationScript& r = s.registration;
    Optional(v, "state", w, [&](const Json& x, const std::string& wx) { r.state = static_cast<MBN_REGISTER_STATE>(Number(x, wx)); });
    Optional(v, "mode", w, [&](const Json& x, const std::string& wx) { r.mode = static_cast<MBN_REGISTER_MODE>(Number(x, wx)); });
    Optional(v, "provider_id", w, [&](const Json& x, const std::string& wx) { r.providerId = Text(x, wx); });
    Optional(v, "provider_name", w, [&](const Json& x, const std::string& wx) { r.providerName = Text(x, wx); });
    Optional(v, "available_data_classes", w, [&](const Json& x, const std::string& wx) { r.availableDataClasses = Number(x, wx); });
    Optional(v, "current_data_class", w, [&](const Json& x, const std::string& wx) { r.currentDataClass = Number(x, wx); });
    Optional(v, "registration_network_error", w,
             [&](const Json& x, const std::string& wx) { r.registrationNetworkError = Number(x, wx); });
    Optional(v, "packet_attach_network_error", w,
             [&](const Json& x, const std::string& wx) { r.packetAttachNetworkError = Number(x, wx); });
  });
  Optional(j, "radio", where, [&](const Json& v, const std::string& w) {
    ExpectObject(v, w);
    Optional(v, "software", w, [&](const Json& x, const std::string& wx) { s.softwareRadio = static_cast<MBN_RADIO>(Number(x, wx)); });
    Optional(v, "hardware", w, [&](const Json& x, const std::string& wx) { s.hardwareRadio = static_cast<MBN_RADIO>(Number(x, wx)); });
  });
  Optional(j, "signal", where, [&](const Json& v, const std::string& w) {
    ExpectObject(v, w);
    Optional(v, "strength", w, [&](const Json& x, const std::string& wx) { s.signalStrength = Number(x, wx); });
    Optional(v, "error", w, [&](const Json& x, const std::string& wx) { s.signalError = Number(x, wx); });
  });
  Optional(j, "connection", where, [&](const Json& v, const std::string& w) {
    ExpectObject(v, w);
    ConnectionScript& c = s.connection;
    Optional(v, "id", w, [&](const Json& x, const std::string& wx) { c.id = Text(x, wx); });
    Optional(v, "state", w, [&](const Json& x, const std::string& wx) { c.state = static_cast<MBN_ACTIVATION_STATE>(Number(x, wx)); });
    Optional(v, "profile_name", w, [&](const Json& x, const std::string& wx) { c.profileName = Text(x, wx); });
    Optional(v, "activation_network_error", w,
             [&](const Json& x, const std::string& wx) { c.activationNetworkError = Number(x, wx); });
  });
  Optional(j, "sms", where, [&](const Json& v, const std::string& w) { s.sms = ReadSms(v, w); });
  Optional(j, "profiles", where, [&](const Json& v, const std::string& w) {
    if (!v.is_array()) Fail(w, "expected a list of profile XML texts");
    // Checked to be text but not parsed as XML here. The path given is that of the list, so an
    // error doesn't tell which profile it was.
    for (std::size_t i = 0; i < v.size(); ++i) s.profiles.push_back(Text(v[i], w));
  });
  Optional(j, "services", where, [&](const Json& v, const std::string& w) {
    if (!v.is_array()) Fail(w, "expected a list of device services");
    for (std::size_t i = 0; i < v.size(); ++i) s.services.push_back(ReadService(v[i], w + "[" + std::to_string(i) + "]"));
  });
  Optional(j, "trace", where, [&](const Json& v, const std::string& w) { s.trace = ReadTrace(v, w); });
  Optional(j, "reboot", where, [&](const Json& v, const std::string& w) {
    ExpectObject(v, w);
    Optional(v, "service", w, [&](const Json& x, const std::string& wx) { s.reboot.service = Text(x, wx); });
    Optional(v, "cid", w, [&](const Json& x, const std::string& wx) { s.reboot.cid = Number(x, wx); });
    // Separate from the interface's own remove_ms and arrive_ms, which are read above into other
    // fields.
    Optional(v, "remove_ms", w, [&](const Json& x, const std::string& wx) { s.reboot.removeMs = Millis(x, wx); });
    Optional(v, "arrive_ms", w, [&](const Json& x, const std::string& wx) { s.reboot.arriveMs = Millis(x, wx); });
    Optional(v, "download_mode", w, [&](const Json& x, const std::string& wx) { s.reboot.downloadMode = Flag(x, wx); });
  });
  // Operations of the interface itself; those of a device service are read by ReadService from
  // that service's own "ops".
  Optional(j, "ops", where, [&](const Json& v, const std::string& w) { s.ops = ReadOps(v, w); });
  return s;
}

}  // namespace

// Tries the table first and then reads the text as a number, hexadecimal after 0x and decimal
// otherwise. "E_FAIL", "0x80004005" and "2147500037" give the same result. Nothing is thrown; an
// unknown name gives nullopt, which Result turns into an error with a path.
std::optional<HRESULT> ResultFromName(std::string_view name) {
  for (const auto& [known, value] : kResultNames) {
    if (known == name) return static_cast<HRESULT>(value);
  }
  // The prefix needs at least one character after it. A bare "0x" is therefore read as decimal,
  // stops at the x and is refused by the check of the end.
  const bool hex = name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X');
  const std::string_view digits = hex ? name.substr(2) : name;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  // The whole text must be used up, so "12abc" is refused, as are a minus sign and values above 32
  // bits such as 0x100000000.
  if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return static_cast<HRESULT>(value);
}

// An empty object is a valid scenario without interfaces. Anything other than an object at the top
// is refused, an empty text already by the parser.
Scenario ParseScenario(std::string_view json) {
  Json root;
  try {
    root = Json::parse(json);
  } catch (const Json::exception& e) {
    // Not only syntax: a number beyond a double ("1e999") is an out_of_range of the parser.
    Fail("(document)", e.what());
  }
  ExpectObject(root, "(document)");
  Scenario scenario;
  Optional(root, "interfaces", "", [&](const Json& v, const std::string& w) {
    if (!v.is_array()) Fail(w, "expected a list of interfaces");
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Built anew for each element, so paths in errors start with "interfaces[0]" and count from
      // 0.
      const std::string where = "interfaces[" + std::to_string(i) + "]";
      try {
        // An error raised through Fail is a runtime_error, not a JSON exception, so it passes this
        // catch with its more exact path unchanged.
        scenario.interfaces.push_back(ReadInterface(v[i], where));
      } catch (const Json::exception& e) {
        // Every field is checked before it is read; this keeps an overlooked one a scenario error.
        Fail(where, e.what());
      }
    }
  });
  return scenario;
}

// Every read failure is thrown as an error, so a caller that wants a missing file to mean "no
// interfaces" has to handle that case itself.
Scenario LoadScenarioFile(const std::filesystem::path& file) {
  // Without blocking, and only a regular file: a FIFO under the scenario's name would hold
  // every program that looks for the modem.
  std::string text;
  // A result of 0 means the text was read; any other value is turned into words for the message.
  if (const int failure = platform::fs::ReadInputFile(file, text); failure != 0) {
    throw std::runtime_error("scenario: cannot read " + file.string() + ": " + platform::fs::InputFileFailure(failure));
  }
  try {
    return ParseScenario(text);
  } catch (const std::runtime_error& e) {
    // Puts the file in front of the path, giving for example "scenario.json: scenario:
    // interfaces[0].id: expected a text". The type stays runtime_error, so callers need one
    // handler for read and content errors.
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

}  // namespace mbn::scenario
