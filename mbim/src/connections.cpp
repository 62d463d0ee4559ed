// Connections of the connection manager and of the bound interface, connect and disconnect,
// connection profiles and data classes.
#include "mbim/src/boundary.h"
#include "mbim/src/request_helpers.h"

using namespace tarnwell;

namespace {

// RPC_E_CHANGED_MODE means that this thread already runs COM with the other threading model. COM
// is usable all the same, so the code becomes S_OK; every other result passes through unchanged.
HRESULT InitManagers() {
  const HRESULT hr = InitMbnManagers();
  return hr == RPC_E_CHANGED_MODE ? S_OK : hr;
}

// Looks the connection up in the connection manager without binding an interface. The managers
// have to be initialised first, because the manager pointer is used without a further check.
HRESULT ConnectionById(const char16_t* connectionId, std::shared_ptr<mbn::IMbnConnection>* connection) {
  HRESULT hr = InitManagers();
  if (FAILED(hr)) return hr;
  return State().connectionManager->GetConnection(TextOf(connectionId), connection);
}

// The route by interface: Bind fills the cached objects, and the connection is asked of the
// interface found there. E_POINTER is the answer when the cache holds no interface after a
// successful Bind.
HRESULT InterfaceConnectionOf(const char16_t* interfaceId, std::shared_ptr<mbn::IMbnConnection>* connection) {
  HRESULT hr = Bind(interfaceId);
  if (FAILED(hr)) return hr;
  const auto mbnInterface = Objects().mbnInterface;
  hr = mbnInterface ? mbnInterface->GetConnection(connection) : E_POINTER;
  LogMessage(kTrace, false, hr == S_OK ? u"\t GetConnection call successful\n" : u"\t GetConnection failed\n");
  return hr;
}

// State and profile name; after a pending answer, asked again of the connection the
// connection-state event left in the cache.
HRESULT ConnectionState(std::shared_ptr<mbn::IMbnConnection> connection, ULONG* state, std::u16string* profile) {
  mbn::MBN_ACTIVATION_STATE value{};
  const HRESULT hr = QueryWithRecall(kOnConnectStateChange, kWaitGeneral, u"\t GetConnectionState call successful\n",
                                     [&](const CachedObjects& o) {
                                       const auto target = connection ? connection : o.connection;
                                       connection = nullptr;  // a second call asks the cached one
                                       return target ? target->GetConnectionState(&value, profile) : E_POINTER;
                                     });
  // The caller's state is written on S_OK alone, so a failed or timed-out query leaves it as it
  // was; a null pointer just skips it. The profile text has no such guard, because the query
  // writes straight into it, so callers pass a local string and copy it out after S_OK.
  if (hr == S_OK && state != nullptr) *state = value;
  return hr;
}

// Works in three steps, each of which can decide the result: the Connect call itself, the wait for
// its completion event, and the status which that event stored. A null connection is not checked
// for here, so callers come in only after a successful lookup.
HRESULT ConnectOn(const std::shared_ptr<mbn::IMbnConnection>& connection, ULONG mode, const char16_t* profile) {
  // The reset has to come before Connect: the completion may arrive before the call returns, and a
  // reset after it would wipe that signal and leave the wait to run out.
  const EventRef completion = ResetBeforeCall(kOnConnectComplete);
  LogMessage(kTrace, false, u"\t Connecting to %s\n", TextOf(profile).c_str());
  ULONG requestId = 0;
  HRESULT hr = connection->Connect(static_cast<mbn::MBN_CONNECTION_MODE>(mode), TextOf(profile), &requestId);
  // E_PENDING has the failure bit set although the request is under way, so SUCCEEDED would
  // wrongly turn it away. Both codes are therefore compared by value.
  if (hr == S_OK || hr == E_PENDING) {
    LogMessage(kTrace, false, u"\t Connect call successful\n");
    hr = WaitForCompletion(completion, kWaitConnect);
    // S_OK from the wait says only that the event came. Whether the connection was made is in the
    // stored status.
    if (hr == S_OK) hr = StoredStatus();
  }
  return hr;
}

// Same sequence as ConnectOn, with its own completion event and the general wait instead of the
// connect wait.
HRESULT DisconnectOn(const std::shared_ptr<mbn::IMbnConnection>& connection) {
  const EventRef completion = ResetBeforeCall(kOnDisconnectComplete);
  ULONG requestId = 0;
  HRESULT hr = connection->Disconnect(&requestId);
  if (hr == S_OK || hr == E_PENDING) {
    LogMessage(kTrace, false, u"\t Disconnect call successful\n");
    hr = WaitForCompletion(completion, kWaitGeneral);
    if (hr == S_OK) hr = StoredStatus();
  }
  return hr;
}

// Shared body of the two data-class exports. They differ in the getter passed as read, in the name
// the result is reported under and in their trace texts; valueLine must hold one placeholder for
// the ULONG.
template <class Read>
int DataClass(const char16_t* interfaceId, const char16_t* name, const char16_t* trace, const char16_t* valueLine,
              ULONG* out, Read read) {
  HRESULT hr = Bind(interfaceId);
  if (FAILED(hr)) return ReportCommandResult(hr, name);
  ULONG value = 0;
  // The registration is taken from the objects handed to the lambda, not captured beforehand, so a
  // repeated call works on what the cache holds by then.
  hr = QueryWithRecall(kOnPacketServiceStateChange, kWaitGeneral, trace, [&](const CachedObjects& o) {
    return o.registration ? read(*o.registration, &value) : E_POINTER;
  });
  if (hr == S_OK) {
    LogMessage(kTrace, false, valueLine, value);
    if (out != nullptr) *out = value;
  }
  return ReportCommandResult(hr, name);
}

}  // namespace

extern "C" {

// Count is output only and is never read as a capacity: the array needs room for every connection.
// With a null array the call still walks the list and gives the number.
int GetConnections(ULONG* count, TarnwellConnection* connections) {
  return AtBoundary(u"GetConnections", 0, [&]() -> int {
    const char16_t* name = u"GetConnections";
    if (count != nullptr) *count = 0;
    HRESULT hr = InitManagers();
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    std::vector<std::shared_ptr<mbn::IMbnConnection>> list;
    hr = State().connectionManager->GetConnections(&list);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    LogMessage(kTrace, false, u"\t GetConnections call successful\n");
    LogMessage(kTrace, false, u"\t connectionLower = %d\n", 0);
    // The bounds are logged in the manner of an array: three connections give 0 and 2, an empty
    // list gives 0 and -1.
    LogMessage(kTrace, false, u"\t connectionUpper = %d\n", static_cast<int>(list.size()) - 1);
    // An empty list is reported as kNotFound, not as success, and the count keeps the 0 set at the
    // start.
    if (list.empty()) return ReportCommandResult(kNotFound, name);
    LogMessage(kTrace, false, u"\t Start For Loop\n");
    for (std::size_t i = 0; i < list.size(); ++i) {
      LogMessage(kTrace, false, u"\t In For Loop = %d\n", static_cast<int>(i));
      std::u16string connectionId, interfaceId;
      LogMessage(kTrace, false, u"\t get_ConnectionID\n");
      // A failed read ends the loop but keeps its code in hr for the final report. With three
      // connections and a failure at index 1, entry 0 is filled, entries 1 and 2 are untouched,
      // and the count is still 3.
      if (FAILED(hr = list[i]->get_ConnectionID(&connectionId))) {
        LogMessage(kTrace, false, u"\t get_ConnectionID %x\n", hr);
        break;
      }
      if (FAILED(hr = list[i]->get_InterfaceID(&interfaceId))) {
        LogMessage(kTrace, false, u"\t get_InterfaceID %x\n", hr);
        break;
      }
      LogMessage(kTrace, false, u"\t ConnectionID \t\t%s\n", connectionId.c_str());
      LogMessage(kTrace, false, u"\t InterfaceID \t\t%s\n", interfaceId.c_str());
      if (connections != nullptr) {
        CopyText(connections[i].connectionId, TARNWELL_TEXT_UNITS, connectionId);
        CopyText(connections[i].interfaceId, TARNWELL_TEXT_UNITS, interfaceId);
      }
    }
    if (count != nullptr) *count = static_cast<ULONG>(list.size());  // also when the loop ended early
    LogMessage(kTrace, false, u"\t *ulNumberConnections = %d\n", static_cast<int>(list.size()));
    return ReportCommandResult(hr, name);
  });
}

int GetConnectionState(const char16_t* connectionId, ULONG* activationState, char16_t* profileName) {
  return AtBoundary(u"GetConnectionState", 0, [&]() -> int {
    std::shared_ptr<mbn::IMbnConnection> connection;
    HRESULT hr = ConnectionById(connectionId, &connection);
    std::u16string profile;
    if (SUCCEEDED(hr)) hr = ConnectionState(connection, activationState, &profile);
    if (hr == S_OK) {
      // A connection without a profile name is handed out as the text NULL.
      // GetInterfaceConnectionState differs here: it passes the empty text on.
      if (profile.empty()) profile = u"NULL";
      LogMessage(kTrace, false, u"\t GetConnectionState = %s\n", profile.c_str());
      CopyText(profileName, TARNWELL_TEXT_UNITS, profile);
    }
    return ReportCommandResult(hr, u"GetConnectionState");
  });
}

// Finds the connection through the interface, then shares ConnectionState with GetConnectionState.
// Both outputs are optional and are written only on S_OK.
int GetInterfaceConnectionState(const char16_t* interfaceId, ULONG* activationState, char16_t* profileName) {
  return AtBoundary(u"GetInterfaceConnectionState", 0, [&]() -> int {
    std::shared_ptr<mbn::IMbnConnection> connection;
    HRESULT hr = InterfaceConnectionOf(interfaceId, &connection);
    std::u16string profile;
    if (SUCCEEDED(hr)) hr = ConnectionState(connection, activationState, &profile);
    if (hr == S_OK) {
      LogMessage(kTrace, false, u"\t bstrProfileName len = %d\n", static_cast<int>(profile.size()));
      LogMessage(kTrace, false, u"\t bstrProfileName = %s\n", profile.c_str());
      if (profileName != nullptr) CopyText(profileName, TARNWELL_TEXT_UNITS, profile);
      LogMessage(kTrace, false, u"\t lpProfileName = %s\n", profile.c_str());
    }
    return ReportCommandResult(hr, u"GetInterfaceConnectionState");
  });
}

// The pair is two text rows: row 0 takes the connection id, row 1 the interface id as the
// connection itself reports it, not the caller's argument.
int GetInterfaceConnection(const char16_t* interfaceId, char16_t (*pair)[TARNWELL_TEXT_UNITS]) {
  return AtBoundary(u"GetInterfaceConnection", 0, [&]() -> int {
    std::shared_ptr<mbn::IMbnConnection> connection;
    HRESULT hr = InterfaceConnectionOf(interfaceId, &connection);
    std::u16string connectionId, ownerId;
    // Each step runs only if the one before succeeded, so connection is not touched after a failed
    // lookup and hr keeps the first failure.
    if (SUCCEEDED(hr)) hr = connection->get_ConnectionID(&connectionId);
    if (SUCCEEDED(hr)) hr = connection->get_InterfaceID(&ownerId);
    if (hr == S_OK) {
      LogMessage(kTrace, false, u"\t GetInterfaceConnection call successful\n");
      LogMessage(kTrace, false, u"\t ConnectionID %s\n", connectionId.c_str());
      LogMessage(kTrace, false, u"\t InterfaceID %s\n", ownerId.c_str());
      if (pair != nullptr) {
        CopyText(pair[0], TARNWELL_TEXT_UNITS, connectionId);
        CopyText(pair[1], TARNWELL_TEXT_UNITS, ownerId);
      }
    }
    return ReportCommandResult(hr, u"GetInterfaceConnection");
  });
}

// Blocks until the attempt completes or the wait gives up. The mode is cast and passed on with no
// range check of its own.
int Connect(const char16_t* connectionId, ULONG connectionMode, const char16_t* profile) {
  return AtBoundary(u"Connect", 0, [&]() -> int {
    std::shared_ptr<mbn::IMbnConnection> connection;
    HRESULT hr = ConnectionById(connectionId, &connection);
    LogMessage(kTrace, false, hr == S_OK ? u"\t GetInterfaceConnection call successful\n" : u"\t GetConnection failed\n");
    if (SUCCEEDED(hr)) hr = ConnectOn(connection, connectionMode, profile);
    return ReportCommandResult(hr, u"Connect");
  });
}

int InterfaceConnect(const char16_t* interfaceId, ULONG connectionMode, const char16_t* profile) {
  return AtBoundary(u"InterfaceConnect", 0, [&]() -> int {
    std::shared_ptr<mbn::IMbnConnection> connection;
    HRESULT hr = InterfaceConnectionOf(interfaceId, &connection);
    if (SUCCEEDED(hr)) hr = ConnectOn(connection, connectionMode, profile);
    return ReportCommandResult(hr, u"InterfaceConnect");
  });
}

// Needs the managers but no bound interface; InterfaceDisconnect is the counterpart that binds one
// first.
int Disconnect(const char16_t* connectionId) {
  return AtBoundary(u"Disconnect", 0, [&]() -> int {
    std::shared_ptr<mbn::IMbnConnection> connection;
    HRESULT hr = ConnectionById(connectionId, &connection);
    if (SUCCEEDED(hr)) hr = DisconnectOn(connection);
    return ReportCommandResult(hr, u"Disconnect");
  });
}

int InterfaceDisconnect(const char16_t* interfaceId) {
  return AtBoundary(u"InterfaceDisconnect", 0, [&]() -> int {
    std::shared_ptr<mbn::IMbnConnection> connection;
    HRESULT hr = InterfaceConnectionOf(interfaceId, &connection);
    if (SUCCEEDED(hr)) hr = DisconnectOn(connection);
    return ReportCommandResult(hr, u"InterfaceDisconnect");
  });
}

// Each profile is one row of TARNWELL_PROFILE_UNITS. As in GetConnections the count is not a
// capacity, so the array needs a row for every profile.
int GetConnectionProfiles(const char16_t* interfaceId, ULONG* count, char16_t (*profiles)[TARNWELL_PROFILE_UNITS]) {
  return AtBoundary(u"GetConnectionProfiles", 0, [&]() -> int {
    const char16_t* name = u"GetConnectionProfiles";
    if (count != nullptr) *count = 0;
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    std::vector<std::shared_ptr<mbn::IMbnConnectionProfile>> list;
    // Bind has to come first: the profile manager is asked for the profiles of the interface it
    // left in the cache.
    hr = State().profileManager->GetConnectionProfiles(Objects().mbnInterface, &list);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    LogMessage(kTrace, false, u"\t GetConnectionProfiles call successful\n");
    if (list.empty()) return ReportCommandResult(kNotFound, name);
    for (std::size_t i = 0; i < list.size(); ++i) {
      LogMessage(kTrace, false, u"\t pMbnConnectionProfile %x\n", 1);
      std::u16string xml;
      if (FAILED(hr = list[i]->GetProfileXmlData(&xml))) {
        LogMessage(kTrace, false, u"\t GetProfileXmlData %x\n", hr);
        break;
      }
      LogMessage(kTrace, false, u"\t GetProfileXmlData %s\n", xml.c_str());
      if (profiles != nullptr) CopyText(profiles[i], TARNWELL_PROFILE_UNITS, xml);
    }
    // This is the length of the list, not the number of rows written. Four profiles with a failed
    // read at index 2 give rows 0 and 1, a count of 4 and the failure code in the report.
    if (count != nullptr) *count = static_cast<ULONG>(list.size());
    LogMessage(kTrace, false, u"\t *ulNumberConnectionProfiles = %d\n", static_cast<int>(list.size()));
    return ReportCommandResult(hr, name);
  });
}

int GetAvailableDataClasses(const char16_t* interfaceId, ULONG* dataClasses) {
  return AtBoundary(u"GetAvailableDataClasses", 0, [&]() -> int {
    return DataClass(interfaceId, u"GetAvailableDataClasses", u"\t GetAvailableDataClasses call successful\n",
                     u"\t availableDataClasses = %x\n", dataClasses,
                     [](mbn::IMbnRegistration& r, ULONG* v) { return r.GetAvailableDataClasses(v); });
  });
}

int GetCurrentDataClass(const char16_t* interfaceId, ULONG* dataClass) {
  return AtBoundary(u"GetCurrentDataClass", 0, [&]() -> int {
    return DataClass(interfaceId, u"GetCurrentDataClass", u"\t GetCurrentDataClass call successful\n",
                     u"\t currentDataClass = %x\n", dataClass,
                     [](mbn::IMbnRegistration& r, ULONG* v) { return r.GetCurrentDataClass(v); });
  });
}

}  // extern "C"
