// The SMS object and its configuration.
#include "platform/mbn/backend/object_events.h"

namespace mbn::backend {
namespace {

// A configuration is a value the caller edits and hands back; it is not tied to the modem.
class SmsConfiguration final : public IMbnSmsConfiguration {
 public:
  // Copies the four values out of the script, so a configuration already handed out keeps its
  // numbers when the script changes later.
  explicit SmsConfiguration(const scenario::SmsScript& sms)
      : address_(sms.serviceCenterAddress),
        maxIndex_(sms.maxMessageIndex),
        cdmaShortMsgSize_(sms.cdmaShortMsgSize),
        format_(sms.format) {}
  HRESULT get_ServiceCenterAddress(std::u16string* address) override {
    if (address == nullptr) return E_POINTER;
    *address = address_;
    return S_OK;
  }
  // Changes this copy alone. The modem's script takes the new address when the object is passed to
  // SetSmsConfiguration.
  HRESULT put_ServiceCenterAddress(const std::u16string& address) override {
    address_ = address;
    return S_OK;
  }
  HRESULT get_MaxMessageIndex(ULONG* index) override {
    if (index == nullptr) return E_POINTER;
    *index = maxIndex_;
    return S_OK;
  }
  HRESULT get_CdmaShortMsgSize(ULONG* shortMsgSize) override {
    if (shortMsgSize == nullptr) return E_POINTER;
    *shortMsgSize = cdmaShortMsgSize_;
    return S_OK;
  }
  HRESULT get_SmsFormat(MBN_SMS_FORMAT* format) override {
    if (format == nullptr) return E_POINTER;
    *format = format_;
    return S_OK;
  }
  // Stored without a range check, and like the address it has no effect on the modem until
  // SetSmsConfiguration reads it back.
  HRESULT put_SmsFormat(MBN_SMS_FORMAT format) override {
    format_ = format;
    return S_OK;
  }

 private:
  std::u16string address_;
  ULONG maxIndex_;
  ULONG cdmaShortMsgSize_;
  MBN_SMS_FORMAT format_;
};

// Shared by SmsRead and SmsDelete, so both pick the same messages for the same filter. The index
// is compared with the message's own index field, not its place in the list: with messages 5 and
// 9, index 9 finds the second one. A flag outside the cases matches nothing, so a read then finds
// no messages and a delete removes none.
bool Matches(const MBN_SMS_FILTER& filter, const MBN_SMS_READ_MSG& message) {
  switch (filter.flag) {
    case MBN_SMS_FLAG_ALL: return true;
    case MBN_SMS_FLAG_INDEX: return message.index == filter.messageIndex;
    case MBN_SMS_FLAG_NEW: return message.status == MBN_MSG_STATUS_NEW;
    case MBN_SMS_FLAG_OLD: return message.status == MBN_MSG_STATUS_OLD;
    case MBN_SMS_FLAG_SENT: return message.status == MBN_MSG_STATUS_SENT;
    case MBN_SMS_FLAG_DRAFT: return message.status == MBN_MSG_STATUS_DRAFT;
    default: return false;
  }
}

// Packs the filter into eight bytes for the request's entry, flag first, each value with its low
// byte first. A flag of 1 with index 2 gives 01 00 00 00 02 00 00 00.
Bytes FilterBytes(const MBN_SMS_FILTER& filter) {
  Bytes bytes;
  for (ULONG value : {filter.flag, filter.messageIndex}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
  }
  return bytes;
}

}  // namespace

// A null pointer is refused before the core is asked. Otherwise the caller gets a new object for
// each answered query, so editing one result changes neither the script nor a result given out
// earlier.
HRESULT SmsObject::GetSmsConfiguration(std::shared_ptr<IMbnSmsConfiguration>* configuration) {
  if (configuration == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetSmsConfiguration",
                      Notification<IMbnSmsEvents, SmsObject>(core_, origin_, &ModemCore::SmsOf,
                                                             &IMbnSmsEvents::OnSmsConfigurationChange),
                      [&](InterfaceState& s) { *configuration = std::make_shared<SmsConfiguration>(s.script.sms); });
}

// Takes over the address and the format; the maximum index and the CDMA size are not read from the
// configuration. Both values are copied before the request is made, so later edits to the caller's
// object don't reach it.
HRESULT SmsObject::SetSmsConfiguration(const std::shared_ptr<IMbnSmsConfiguration>& configuration, ULONG* requestID) {
  if (configuration == nullptr) return E_POINTER;
  // The getters' results are not checked. If an implementation fails without writing, the empty
  // address and the PDU format set here are what the request carries.
  std::u16string address;
  MBN_SMS_FORMAT format = MBN_SMS_FORMAT_PDU;
  configuration->get_ServiceCenterAddress(&address);
  configuration->get_SmsFormat(&format);
  const Bytes payload = Utf8Bytes(address);
  return core_->Request(
      origin_, Entry("SetSmsConfiguration", {}, format, &payload),
      [&](InterfaceState& s) {
        return PlanFor(*core_, s, "SetSmsConfiguration", [&](const scenario::OpScript& script) {
          return Completion<IMbnSmsEvents, SmsObject>(
              core_, origin_, &ModemCore::SmsOf, &IMbnSmsEvents::OnSetSmsConfigurationComplete, script.status,
              [address, format](InterfaceState& state) {
                // The change holds its own copies of address and format, because the locals of
                // SetSmsConfiguration may be gone when it is applied.
                state.script.sms.serviceCenterAddress = address;
                state.script.sms.format = format;
              },
              &IMbnSmsEvents::OnSmsConfigurationChange);
        });
      },
      requestID);
}

// Common path of the three send calls: the operation name goes into the entry and also selects the
// script that decides the outcome. No state change is given to Completion, so a sent message is
// not added to the scripted messages and a later SmsRead won't find it.
HRESULT SmsObject::Send(const std::string& operation, const Bytes& payload, ULONG* requestID) {
  return core_->Request(
      origin_, Entry(operation, {}, std::nullopt, &payload),
      [&](InterfaceState& s) {
        return PlanFor(*core_, s, operation, [&](const scenario::OpScript& script) {
          return Completion<IMbnSmsEvents, SmsObject>(core_, origin_, &ModemCore::SmsOf,
                                                      &IMbnSmsEvents::OnSmsSendComplete, script.status);
        });
      },
      requestID);
}

HRESULT SmsObject::SmsSendPdu(const std::u16string& pduData, BYTE size, ULONG* requestID) {
  Bytes payload = Utf8Bytes(pduData);
  // The caller's size goes ahead of the text and is not compared with it: size 2 with "AB" gives
  // 02 41 42.
  payload.insert(payload.begin(), size);
  return Send("SmsSendPdu", payload, requestID);
}

HRESULT SmsObject::SmsSendCdma(const std::u16string& address, MBN_SMS_CDMA_ENCODING encoding,
                               MBN_SMS_CDMA_LANG language, ULONG sizeInCharacters, const Bytes& message,
                               ULONG* requestID) {
  (void)address;
  (void)encoding;
  (void)language;
  (void)sizeInCharacters;
  return Send("SmsSendCdma", message, requestID);
}

HRESULT SmsObject::SmsSendCdmaPdu(const Bytes& message, ULONG* requestID) {
  return Send("SmsSendCdmaPdu", message, requestID);
}

// The messages are chosen while the request is being planned, and the completion reports that
// snapshot. A message deleted between the two is still reported.
HRESULT SmsObject::SmsRead(const MBN_SMS_FILTER* filter, MBN_SMS_FORMAT format, ULONG* requestID) {
  if (filter == nullptr) return E_POINTER;
  const MBN_SMS_FILTER wanted = *filter;
  const Bytes payload = FilterBytes(wanted);
  return core_->Request(
      origin_, Entry("SmsRead", {}, format, &payload),
      [&](InterfaceState& s) {
        Plan plan;
        // Must run before the completion is built: the lambda copies plan.script.status when it is
        // created and would otherwise hold the status from before the answer.
        plan.result = core_->Answer(s, "SmsRead", &plan.script);
        std::vector<MBN_SMS_READ_MSG> found;
        for (const auto& message : s.script.sms.messages) {
          if (Matches(wanted, message)) found.push_back(message);
        }
        // Captures copies rather than this object, and the SMS object passed to the sink is looked
        // up at delivery. The sink gets a pointer to the lambda's own list, so it must copy what
        // it wants to keep. The list is passed along whatever the status says.
        plan.complete = [core = core_, origin = origin_, format, found, status = plan.script.status](ULONG id) {
          core->DeliverObjectEvent<IMbnSmsEvents, SmsObject>(
              origin, &ModemCore::SmsOf, [&](IMbnSmsEvents* sink, const std::shared_ptr<SmsObject>& sms) {
                sink->OnSmsReadComplete(sms, format, &found, VARIANT_FALSE, id, status);
              });
        };
        return plan;
      },
      requestID);
}

// Unlike SmsRead, which picks its messages during planning, the filter is tested against the list
// as it stands when the change is applied.
HRESULT SmsObject::SmsDelete(const MBN_SMS_FILTER* filter, ULONG* requestID) {
  if (filter == nullptr) return E_POINTER;
  const MBN_SMS_FILTER wanted = *filter;
  const Bytes payload = FilterBytes(wanted);
  return core_->Request(
      origin_, Entry("SmsDelete", {}, std::nullopt, &payload),
      [&](InterfaceState& s) {
        return PlanFor(*core_, s, "SmsDelete", [&](const scenario::OpScript& script) {
          return Completion<IMbnSmsEvents, SmsObject>(
              core_, origin_, &ModemCore::SmsOf, &IMbnSmsEvents::OnSmsDeleteComplete, script.status,
              [wanted](InterfaceState& state) {
                // The messages that stay keep their index: removing 2 from 1, 2, 3 leaves 1 and 3.
                std::erase_if(state.script.sms.messages, [&](const MBN_SMS_READ_MSG& m) { return Matches(wanted, m); });
              });
        });
      },
      requestID);
}

// The status is a scripted value, not one worked out from the messages, so the change made by
// SmsDelete leaves it as it was.
HRESULT SmsObject::GetSmsStatus(MBN_SMS_STATUS_INFO* statusInfo) {
  if (statusInfo == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetSmsStatus",
                      Notification<IMbnSmsEvents, SmsObject>(core_, origin_, &ModemCore::SmsOf,
                                                             &IMbnSmsEvents::OnSmsStatusChange),
                      [&](InterfaceState& s) { *statusInfo = s.script.sms.status; });
}

}  // namespace mbn::backend
