// Short messages of the bound interface: read, send, delete, status and configuration.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "mbim/src/boundary.h"
#include "mbim/src/request_helpers.h"
#include "platform/text/codec.h"

using namespace tarnwell;

namespace {

// Stands in for the platform call when no SMS object is cached. As a failure code it skips the
// waits below, which start only on S_OK or E_PENDING.
HRESULT NoObject() { return E_POINTER; }

// Hex text, two digits a byte, into at most `count` bytes (the code page here is UTF-8, and
// hex digits are ASCII in every code page).
mbn::Bytes HexToBytes(const char16_t* hexText, std::size_t count) {
  const std::string narrow = platform::text::Utf16ToUtf8(TextOf(hexText));
  mbn::Bytes bytes;
  for (std::size_t i = 0; i < narrow.size() && bytes.size() < count; i += 2) {
    // At the end of odd-length text substr returns a single digit, which becomes a byte of its
    // own: "0A1" gives 0A and 01. A pair that does not start as a number yields 0, since strtoul
    // reports no error here.
    const std::string pair = narrow.substr(i, 2);
    bytes.push_back(static_cast<BYTE>(std::strtoul(pair.c_str(), nullptr, 16)));
  }
  // Pads short text with zero bytes, so the result has exactly `count` bytes: "0A1" with a count
  // of 3 ends as 0A 01 00.
  bytes.resize(count, 0);
  return bytes;
}

// Shared path of the three send functions: they bind the interface and prepare their data, then
// pass only the platform call that differs. The inner lambda holds `send` by reference, so
// RequestWithStatus has to run it before returning.
HRESULT Send(const char16_t* traceFormat, const std::function<HRESULT(mbn::IMbnSms&, ULONG*)>& send) {
  return RequestWithStatus(kOnSmsSendComplete, kWaitGeneral, traceFormat,
                           [&](const CachedObjects& o, ULONG* requestId) {
                             return o.sms ? send(*o.sms, requestId) : NoObject();
                           });
}

}  // namespace

extern "C" {

// Starts a read, waits for its completion and copies out the messages left in the shared store.
// `count` is the capacity on entry and the number of messages on success; on failure it keeps the
// caller's value. `messages` may be null, in which case only the count is delivered.
int SmsRead(const char16_t* interfaceId, const TarnwellSmsFilter* filter, ULONG format, ULONG* count,
            char16_t (*messages)[TARNWELL_SMS_UNITS]) {
  return AtBoundary(u"SmsRead", 0, [&]() -> int {
    const char16_t* name = u"\t SmsRead";
    LogMessage(kTrace, false, u"\t SmsRead\n");
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    if (filter == nullptr || count == nullptr) return ReportCommandResult(E_INVALIDARG, name);
    const ULONG capacity = *count;
    {
      // Empties the store before the request, so messages of an earlier read cannot be returned as
      // the result of this one.
      std::lock_guard guard(State().lock);
      State().stores.smsMessages.clear();
    }
    LogMessage(kTrace, false, u"\t pMbnSms->Calling SmsRead\n");
    LogMessage(kTrace, false, u"\t smsFilter.flag = %d\n", filter->flag);
    LogMessage(kTrace, false, u"\t smsFilter.messageIndex = %x\n", filter->messageIndex);
    LogMessage(kTrace, false, u"\t smsFormat = %x\n", format);
    // The event is reset before the request goes out. Resetting it afterwards could wipe out a
    // completion that had already arrived, and the wait would then run to its timeout.
    const EventRef completion = ResetBeforeCall(kOnSmsReadComplete);
    const mbn::MBN_SMS_FILTER platformFilter{filter->flag, filter->messageIndex};
    const auto sms = Objects().sms;
    ULONG requestId = 0;
    hr = sms ? sms->SmsRead(&platformFilter, static_cast<mbn::MBN_SMS_FORMAT>(format), &requestId) : NoObject();
    {
      // Stored whatever the call returned, so after a failure it can be 0. GetSmsConfiguration
      // later prints this value in its trace.
      std::lock_guard guard(State().lock);
      State().smsRequestId = requestId;
    }
    // S_OK leads to the wait as well as E_PENDING, because the messages come through the store and
    // not from the call itself.
    if (hr == S_OK || hr == E_PENDING) {
      LogMessage(kTrace, false, u"\t SmsRead call successful g_requestID = %d\n", requestId);
      hr = WaitForCompletion(completion, kWaitGeneral);
      if (hr == S_OK) {
        std::vector<std::u16string> stored;
        {
          // Status and messages are taken under one lock, so they belong together. The stored
          // status replaces the result of the wait: a read that completed with an error is
          // reported as that error.
          std::lock_guard guard(State().lock);
          hr = State().stores.mbnStatus;
          stored = State().stores.smsMessages;
        }
        LogMessage(kTrace, false, u"\t g_Event_OnSmsReadComplete triggered, status=%x\n", hr);
        if (!FAILED(hr)) {
          // The count is what the library kept (at most 32), cut to the caller's capacity.
          const std::size_t n = std::min<std::size_t>(stored.size(), capacity);
          // With 8 messages stored and room for 5, the first 5 are copied and the count becomes 5.
          for (std::size_t i = 0; i < n && messages != nullptr; ++i) CopyText(messages[i], TARNWELL_SMS_UNITS, stored[i]);
          *count = static_cast<ULONG>(n);
        }
      }
    }
    return ReportCommandResult(hr, name);
  });
}

// SmsRead with a fixed filter and format. Binding, the check of `count` and the error report all
// happen there, so traces and results carry the name SmsRead.
int SmsReadPdu(const char16_t* interfaceId, ULONG* count, char16_t (*messages)[TARNWELL_SMS_UNITS]) {
  return AtBoundary(u"SmsReadPdu", 0, [&]() -> int {
    const TarnwellSmsFilter filter{1, 1};
    return SmsRead(interfaceId, &filter, 1, count, messages);
  });
}

// Deletes what the filter selects. The filter is checked after Bind, so a failed binding is
// reported ahead of a null filter.
int SmsDelete(const char16_t* interfaceId, const TarnwellSmsFilter* filter) {
  return AtBoundary(u"SmsDelete", 0, [&]() -> int {
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, u"SmsDelete");
    if (filter == nullptr) return ReportCommandResult(E_INVALIDARG, u"SmsDelete");
    const mbn::MBN_SMS_FILTER platformFilter{filter->flag, filter->messageIndex};
    const EventRef completion = ResetBeforeCall(kOnSmsDeleteComplete);
    const auto sms = Objects().sms;
    ULONG requestId = 0;
    hr = sms ? sms->SmsDelete(&platformFilter, &requestId) : NoObject();
    // Only E_PENDING waits here, unlike in SmsRead: an immediate S_OK is reported as it is, since
    // there is no data to collect. After the wait the stored completion status decides the result.
    if (hr == E_PENDING) {
      hr = WaitForCompletion(completion, kWaitGeneral);
      if (hr == S_OK) hr = StoredStatus();
    }
    return ReportCommandResult(hr, u"SmsDelete");
  });
}

// Gives the status only when the platform answers at once. After a pending answer the call can
// succeed and still leave `*status` as the caller had it.
int GetSmsStatus(const char16_t* interfaceId, TarnwellSmsStatus* status) {
  return AtBoundary(u"GetSmsStatus", 0, [&]() -> int {
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, u"GetSmsStatus");
    mbn::MBN_SMS_STATUS_INFO info;
    const EventRef completion = ResetBeforeCall(kOnSmsStatusChange);
    const auto sms = Objects().sms;
    hr = sms ? sms->GetSmsStatus(&info) : NoObject();
    // Noted before the wait overwrites `hr`. Testing `hr` later would also accept a pending call
    // whose `info` was not filled by an immediate answer.
    const bool filled = hr == S_OK;
    if (hr == E_PENDING) {
      hr = WaitForCompletion(completion, kWaitGeneral);
      if (hr == S_OK) hr = StoredStatus();  // what the last completion left: the status change stores none
    }
    if (filled && status != nullptr) *status = TarnwellSmsStatus{info.flag, info.messageIndex};
    return ReportCommandResult(hr, u"GetSmsStatus");
  });
}

int SmsSendPdu(const char16_t* interfaceId, const char16_t* pdu, ULONG size) {
  return AtBoundary(u"SmsSendPdu", 0, [&]() -> int {
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, u"SmsSendPdu");
    LogMessage(kTrace, false, u"\t SmsSendPdu =%s\n", TextOf(pdu).c_str());
    hr = Send(u"\t SmsSendPdu call successful requestID = %d\n", [&](mbn::IMbnSms& sms, ULONG* requestId) {
      // The size is passed as a BYTE, so 255 is the largest value that arrives unchanged.
      return sms.SmsSendPdu(TextOf(pdu), static_cast<BYTE>(size), requestId);
    });
    return ReportCommandResult(hr, u"SmsSendPdu");
  });
}

int SmsSendCdmaPdu(const char16_t* interfaceId, const char16_t* hexText, ULONG byteCount) {
  return AtBoundary(u"SmsSendCdmaPdu", 0, [&]() -> int {
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, u"SmsSendCdmaPdu");
    LogMessage(kTrace, false, u"\t SmsSendPdu =%s\n", TextOf(hexText).c_str());
    // Converted before Send, so the trace below shows the very bytes that are sent, including any
    // zero padding.
    const mbn::Bytes bytes = HexToBytes(hexText, static_cast<BYTE>(byteCount));  // the count is 8 bits wide
    LogMessage(kTrace, false, u"\t SmsSendCdmaPdu Data = ");
    LogHex(bytes.data(), bytes.size(), u"\t\n");
    hr = Send(u"\t SmsSendCdmaPdu call successful requestID = %d\n",
              [&](mbn::IMbnSms& sms, ULONG* requestId) { return sms.SmsSendCdmaPdu(bytes, requestId); });
    return ReportCommandResult(hr, u"SmsSendCdmaPdu");
  });
}

int SmsSendCdma(const char16_t* interfaceId, const char16_t* address, ULONG encoding, ULONG language,
                ULONG sizeInCharacters, const char16_t* hexText) {
  return AtBoundary(u"SmsSendCdma", 0, [&]() -> int {
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, u"SmsSendCdma");
    LogMessage(kTrace, false, u"\t SmsSendCdma =%s\n", TextOf(hexText).c_str());
    // HexToBytes cuts or pads the text here, so the byte vector always has sizeInCharacters
    // entries, the same number that is passed to the platform beside it.
    const mbn::Bytes bytes = HexToBytes(hexText, sizeInCharacters);
    LogMessage(kTrace, false, u"\t SetCommand Data = ");
    LogHex(bytes.data(), bytes.size(), u"\t\n");
    hr = Send(u"\t SmsSendCdma call successful requestID = %d\n", [&](mbn::IMbnSms& sms, ULONG* requestId) {
      return sms.SmsSendCdma(TextOf(address), encoding, language, sizeInCharacters, bytes, requestId);
    });
    return ReportCommandResult(hr, u"SmsSendCdma");
  });
}

// Has three outcomes: an immediate S_OK fills `configuration`, E_PENDING waits for the change and
// returns 0 without data, and a failure is reported with its code.
int GetSmsConfiguration(const char16_t* interfaceId, TarnwellSmsConfiguration* configuration) {
  return AtBoundary(u"GetSmsConfiguration", 0, [&]() -> int {
    const char16_t* name = u"\t GetSmsConfiguration";
    LogMessage(kTrace, false, u"\t GetSmsConfiguration\n");
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    const EventRef completion = ResetBeforeCall(kOnSmsConfigurationChange);
    LogMessage(kTrace, false, u"\t pMbnSms->Calling GetSmsConfiguration\n");
    const auto sms = Objects().sms;
    std::shared_ptr<mbn::IMbnSmsConfiguration> current;
    hr = sms ? sms->GetSmsConfiguration(&current) : NoObject();
    if (hr == S_OK || hr == E_PENDING) {
      LogMessage(kTrace, false, u"\t GetSmsConfiguration call successful g_requestID = %d\n", State().smsRequestId);
    }
    if (hr == E_PENDING) {
      hr = WaitForCompletion(completion, kWaitGeneral);
      if (hr != S_OK) return ReportCommandResult(hr, name);
      // The configuration comes with the change: this call gives neither data nor a code.
      LogMessage(kTrace, false, u"\t g_Event_OnSmsConfigurationChange triggered\n");
      return 0;
    }
    // Reached with S_OK or a failure, never with E_PENDING. A null `configuration` skips the copy
    // but does not turn the call into an error.
    if (hr == S_OK && configuration != nullptr && current) {
      // Address and format are read into locals because the caller's structure has other types for
      // them: a fixed text array, which CopyText fills within its size, and a plain number.
      std::u16string address;
      mbn::MBN_SMS_FORMAT format{};
      current->get_CdmaShortMsgSize(&configuration->cdmaShortMsgSize);
      current->get_MaxMessageIndex(&configuration->maxMessageIndex);
      current->get_ServiceCenterAddress(&address);
      current->get_SmsFormat(&format);
      CopyText(configuration->serviceCenterAddress, TARNWELL_TEXT_UNITS, address);
      configuration->smsFormat = format;
      LogMessage(kTrace, false, u"\t bResult = true\n");
    }
    return ReportCommandResult(hr, name);
  });
}

// Reads the current configuration, changes the service center address and the format in it, and
// sends the same object back. The other two fields of the caller's structure are ignored.
int SetSmsConfiguration(const char16_t* interfaceId, const TarnwellSmsConfiguration* configuration) {
  return AtBoundary(u"SetSmsConfiguration", 0, [&]() -> int {
    const char16_t* name = u"\t SetSmsConfiguration";
    LogMessage(kTrace, false, u"\t SetSmsConfiguration\n");
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    if (configuration == nullptr) return ReportCommandResult(E_INVALIDARG, name);
    LogMessage(kTrace, false, u"\t pMbnSms->Calling GetSmsConfiguration\n");
    const auto sms = Objects().sms;
    std::shared_ptr<mbn::IMbnSmsConfiguration> current;
    hr = sms ? sms->GetSmsConfiguration(&current) : NoObject();
    // The read has to succeed at once: E_PENDING is reported as the result, not waited for. S_OK
    // without an object becomes E_POINTER, so a missing object is not taken for success.
    if (hr != S_OK || !current) return ReportCommandResult(hr == S_OK ? E_POINTER : hr, name);
    // Ends at the first null or at the end of the array, so an address that fills all
    // TARNWELL_TEXT_UNITS without a terminator is not read past its end.
    const std::u16string address(configuration->serviceCenterAddress,
                                 std::find(configuration->serviceCenterAddress,
                                           configuration->serviceCenterAddress + TARNWELL_TEXT_UNITS, u'\0'));
    if (SUCCEEDED(current->put_ServiceCenterAddress(address))) {
      current->put_SmsFormat(static_cast<mbn::MBN_SMS_FORMAT>(configuration->smsFormat));
    }
    // Reset after the read and just before the set, so a configuration change signalled in between
    // does not pass for the answer to this request.
    const EventRef completion = ResetBeforeCall(kOnSmsConfigurationChange);
    LogMessage(kTrace, false, u"\t pMbnSms->Calling SetSmsConfiguration\n");
    ULONG requestId = 0;
    // `sms` cannot be null here: without it the read above gave E_POINTER and the function
    // returned.
    hr = sms->SetSmsConfiguration(current, &requestId);
    if (hr == S_OK || hr == E_PENDING) {
      LogMessage(kTrace, false, u"\t SetSmsConfiguration call successful g_requestID = %d\n", requestId);
    }
    if (hr == E_PENDING) {
      hr = WaitForCompletion(completion, kWaitGeneral);
      if (hr != S_OK) return ReportCommandResult(hr, name);
      LogMessage(kTrace, false, u"\t g_Event_OnSmsConfigurationChange triggered\n");
      // A change that arrives returns 0 without going through ReportCommandResult; only an
      // immediate result or a failed wait is reported.
      return 0;
    }
    if (hr == S_OK) LogMessage(kTrace, false, u"\t bResult = true\n");
    return ReportCommandResult(hr, name);
  });
}

}  // extern "C"
