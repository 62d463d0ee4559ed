// The vendor-specific operation, and through it the raw MBIM commands of systems without
// device services (Windows 6.1 and below).
#include <algorithm>

#include "mbim/src/boundary.h"
#include "mbim/src/log.h"
#include "mbim/src/raw_mbim.h"
#include "mbim/src/request.h"
#include "platform/error/last_error.h"

using namespace tarnwell;

extern "C" {

// Sends the bytes, waits for the completion and returns the response it stored. `responseLength`
// is only written, never read as a capacity; both outputs may be null.
int SetVendorSpecific(const char16_t* interfaceId, ULONG length, const BYTE* data, ULONG* responseLength,
                      BYTE* response) {
  return AtBoundary(u"SetVendorSpecific", 0, [&]() -> int {
    const char16_t* name = u"\t SetVendorSpecific";
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    if (data == nullptr && length != 0) return ReportCommandResult(E_INVALIDARG, name);
    const mbn::Bytes bytes = data != nullptr ? mbn::Bytes(data, data + length) : mbn::Bytes{};
    LogMessage(kTrace, false, u"\t SetCommand Data = ");
    LogHex(bytes.data(), bytes.size(), u"\t\n");
    const EventRef event = ResetBeforeCall(kOnSetVendorSpecificComplete);
    {
      std::lock_guard guard(State().lock);
      // Cleared before the request, so an earlier response cannot be returned for this one.
      State().stores.vendorResponse.clear();
    }
    const auto vendor = Objects().vendor;
    if (!vendor) return ReportCommandResult(E_POINTER, name);
    ULONG requestId = 0;
    hr = vendor->SetVendorSpecific(bytes, &requestId);
    if (hr == S_OK || hr == E_PENDING) {
      LogMessage(kTrace, false, u"\t SetVendorSpecific call successful requestID = %d\n", requestId);
      hr = WaitForCompletion(event, kWaitGeneral);
      if (hr == S_OK) {
        std::vector<BYTE> stored;
        {
          std::lock_guard guard(State().lock);
          // Copied under the lock, so the caller's buffer is written only after the lock is
          // released.
          stored = State().stores.vendorResponse;
        }
        if (response != nullptr) std::copy(stored.begin(), stored.end(), response);  // at most 4096
        if (responseLength != nullptr) *responseLength = static_cast<ULONG>(stored.size());
      }
    }
    return ReportCommandResult(hr, name);
  });
}

// Wraps a command in an MBIM message, sends it through SetVendorSpecific and unpacks the
// COMMAND_DONE that comes back.
int QuerySetCommandVS(int isSet, char16_t* interfaceId, char16_t* deviceServiceId, ULONG commandId,
                      ULONG dataLength, BYTE* data, ULONG* responseLength, BYTE* response) {
  return AtBoundary(u"QuerySetCommandVS", 0, [&]() -> int {
    ULONG transactionId;
    {
      std::lock_guard guard(State().lock);
      // Incremented under the lock, so concurrent calls get different ids. An id is used up even
      // if the arguments are then refused.
      transactionId = ++State().transactionId;
    }
    const auto service = ParseGuidText(TextOf(deviceServiceId));
    const std::span<const BYTE> payload(data, data != nullptr ? dataLength : 0);
    if (!service || (data == nullptr && dataLength != 0)) return ReportCommandResult(E_INVALIDARG, u"QuerySetCommandVS");
    const auto message = BuildCommandMessage(transactionId, *service, commandId, isSet != 0, payload);
    if (!message) return ReportCommandResult(E_INVALIDARG, u"QuerySetCommandVS");  // would overrun the build buffer

    BYTE reply[kPayloadBytes];
    ULONG replyLength = 0;
    // SetVendorSpecific has already reported its error, so nothing is set here that would replace
    // it.
    if (!SetVendorSpecific(interfaceId, static_cast<ULONG>(message->size()), message->data(), &replyLength, reply)) {
      return 0;
    }
    const auto done = ReadCommandDone(std::span<const BYTE>(reply, std::min<std::size_t>(replyLength, sizeof reply)));
    if (!done) {
      LogMessage(kError, false, u"\t MBIM reply of %d bytes is not a whole COMMAND_DONE\n", replyLength);
      SetLastMbimError(HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
      return 0;
    }
    // The transport worked but the device refused the command. Its status is translated into a
    // platform error: 9, for example, becomes 0x80070032.
    if (done->status != 0) {
      LogMessage(kError, false, u"\t Actual MBIM_STATUS_CODE = %d\n", done->status);
      SetLastMbimError(MbimStatusToHResult(done->status));
      return 0;
    }
    // Read before the length is overwritten below. With 3 bytes of information and a capacity of
    // 2, 2 bytes are copied and the length becomes 3, which tells the caller that data was cut.
    // Without `responseLength` the capacity is 0 and nothing is copied.
    const ULONG capacity = responseLength != nullptr ? *responseLength : 0;
    if (response != nullptr) {
      std::copy_n(done->information.begin(), std::min<std::size_t>(done->information.size(), capacity), response);
    }
    if (responseLength != nullptr) *responseLength = static_cast<ULONG>(done->information.size());
    return 1;
  });
}

}  // extern "C"
