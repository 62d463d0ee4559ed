// The connection object.
#include "platform/mbn/backend/object_events.h"

namespace mbn::backend {

HRESULT ConnectionObject::get_ConnectionID(std::u16string* connectionID) {
  if (connectionID == nullptr) return E_POINTER;
  *connectionID = connectionId_;
  return S_OK;
}

HRESULT ConnectionObject::get_InterfaceID(std::u16string* interfaceID) {
  if (interfaceID == nullptr) return E_POINTER;
  *interfaceID = origin_.interfaceId;
  return S_OK;
}

// Shared body of Connect and Disconnect. The flag decides the payload, the activation state to set
// and the completion event, while the operation name selects the scripted answer, so the two
// arguments must agree. A disconnect passes no payload at all rather than an empty one.
HRESULT ConnectionObject::Change(const std::string& operation, const std::u16string& profile, bool connect,
                                 ULONG* requestID) {
  const Bytes payload = Utf8Bytes(profile);
  return core_->Request(
      origin_, Entry(operation, {}, std::nullopt, connect ? &payload : nullptr),
      [&](InterfaceState& s) {
        return PlanFor(*core_, s, operation, [&](const scenario::OpScript& script) {
          // Copies what it needs, since it is handed on inside the completion, whereas the
          // enclosing lambdas refer to this call's locals and must have run before it returns.
          auto apply = [connect, profile](InterfaceState& state) {
            state.script.connection.state = connect ? MBN_ACTIVATION_STATE_ACTIVATED : MBN_ACTIVATION_STATE_DEACTIVATED;
            // A disconnect leaves the name in place: after connecting with "a" and then
            // disconnecting, the state is deactivated but profileName is still "a".
            if (connect) state.script.connection.profileName = profile;
          };
          return Completion<IMbnConnectionEvents, ConnectionObject>(
              core_, origin_, &ModemCore::ConnectionOf,
              connect ? &IMbnConnectionEvents::OnConnectComplete : &IMbnConnectionEvents::OnDisconnectComplete,
              script.status, apply, &IMbnConnectionEvents::OnConnectStateChange);
        });
      },
      requestID);
}

HRESULT ConnectionObject::Connect(MBN_CONNECTION_MODE mode, const std::u16string& profile, ULONG* requestID) {
  (void)mode;  // the simulated network takes a profile by name and by XML alike
  return Change("Connect", profile, true, requestID);
}

HRESULT ConnectionObject::Disconnect(ULONG* requestID) { return Change("Disconnect", {}, false, requestID); }

HRESULT ConnectionObject::GetConnectionState(MBN_ACTIVATION_STATE* state, std::u16string* profileName) {
  // Both pointers are checked first because the lambda below fills both; a caller that wants only
  // the state must still pass a place for the name.
  if (state == nullptr || profileName == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetConnectionState",
                      Notification<IMbnConnectionEvents, ConnectionObject>(core_, origin_, &ModemCore::ConnectionOf,
                                                                           &IMbnConnectionEvents::OnConnectStateChange),
                      [&](InterfaceState& s) {
                        *state = s.script.connection.state;
                        *profileName = s.script.connection.profileName;
                      });
}

HRESULT ConnectionObject::GetActivationNetworkError(ULONG* networkError) {
  if (networkError == nullptr) return E_POINTER;
  // No event is named for this value, so null stands where GetConnectionState passes its
  // notification.
  return core_->Query(origin_, "GetActivationNetworkError", nullptr,
                      [&](InterfaceState& s) { *networkError = s.script.connection.activationNetworkError; });
}

}  // namespace mbn::backend
