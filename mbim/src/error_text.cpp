// Texts for result codes: the library's own table first, then the system's message text for
// Win32 codes (plain or as HRESULTs of facility 7), else "Unknown Error.".
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "mbim/src/boundary.h"
#include "mbim/src/exports.h"

namespace {

// Both members are plain constants. The text points at a string literal with static storage, so
// GetErrorCodeString can hand a library text straight to its caller without a copy.
struct CodeText {
  std::uint32_t code;
  const char16_t* text;
};

// Searched before the system tables, so an entry here hides the system's wording. 0x80070057
// yields the sentence below, while the plain code 87 has no entry here and falls through to "The
// parameter is incorrect." with its line break.
constexpr CodeText kLibraryTexts[] = {
    {0, u"The operation was successful."},
    {21, u"The device is not ready."},
    {0x80070006u, u"E_HANDLE"},
    {0x80070057u, u"The device detected invalid parameters in the send request."},
    {0x80070426u, u"ERROR_SERVICE_NOT_ACTIVE"},
    {0x80070490u, u"ERROR_NOT_FOUND"},
    {0x800704B6u, u"ERROR_BAD_PROFILE"},
    {0x80548202u, u"There is a bad SIM in the device."},
    {0x80548205u, u"E_MBN_MAX_ACTIVATED_CONTEXTS"},
    {0x80548209u, u"Cellular service is not activated on the device."},
    {0x8054820Au, u"There is no SIM in the device."},
    {0x8054820Du, u"The device is not registered to any network."},
    {0x80548210u, u"A PIN is required for the operation to complete."},
    {0x80548212u, u"Generic Failure."},
    {0x80548220u, u"The CDMA device does not support the requested encoding."},
    {0x80548223u, u"The CDMA device does not support the language."},
    {0x80548224u, u"SMS memory failure."},
    {0x80548225u, u"There was a network timeout."},
    {0x80548226u, u"Unknown or incomplete SMS service center address."},
    {0x80548228u, u"The requested SMS operation is not allowed by the SIM."},
    {0x80548229u, u"The device/SIM memory is full."},
};

// The system's texts for the Win32 codes this library and the platform below it can give.
constexpr CodeText kSystemWin32Texts[] = {
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {13, u"The data is invalid.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n"},
    {21, u"The device is not ready.\r\n"},
    {31, u"A device attached to the system is not functioning.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {258, u"The wait operation timed out.\r\n"},
    {1062, u"The service has not been started.\r\n"},
    {1167, u"The device is not connected.\r\n"},
    {1168, u"Element not found.\r\n"},
    {1206, u"The network connection profile is corrupted.\r\n"},
    {1460, u"This operation returned because the timeout period expired.\r\n"},
    {1609, u"Handle is in an invalid state.\r\n"},
};

// HRESULTs of other facilities that the system describes.
constexpr CodeText kSystemHresultTexts[] = {
    {0x80004001u, u"Not implemented\r\n"},
    {0x80004002u, u"No such interface supported\r\n"},
    {0x80004003u, u"Invalid pointer\r\n"},
    {0x80004005u, u"Unspecified error\r\n"},
    {0x8000000Au, u"The data necessary to complete this operation is not yet available.\r\n"},
    {0x80040154u, u"Class not registered\r\n"},
    {0x80010106u, u"Cannot change thread mode after it is set.\r\n"},
};

// A linear search that returns the first match, or null when the code is absent. The array is
// taken by reference so that its length N is deduced and tables of different sizes share this one
// function.
template <std::size_t N>
const char16_t* Find(const CodeText (&table)[N], std::uint32_t code) {
  const auto* found = std::find_if(std::begin(table), std::end(table), [&](const CodeText& e) { return e.code == code; });
  return found != std::end(table) ? found->text : nullptr;
}

// Picks a table by the shape of the code, and returns null when that table has no entry. Values
// below 0x10000 are plain Win32 codes.
const char16_t* SystemText(std::uint32_t code) {
  if (code < 0x10000u) return Find(kSystemWin32Texts, code);
  // The mask keeps the severity and facility bits, the low half is the Win32 code. 0x80070005
  // passes the test and is looked up as 5, "Access is denied."; 0x80004005 fails it and goes to
  // the HRESULT table.
  if ((code & 0xFFFF0000u) == 0x80070000u) return Find(kSystemWin32Texts, code & 0xFFFFu);
  return Find(kSystemHresultTexts, code);
}

}  // namespace

extern "C" const char16_t* GetErrorCodeString(HRESULT code) {
  return tarnwell::AtBoundary(u"GetErrorCodeString", static_cast<const char16_t*>(u"Unknown Error."), [&]() -> const char16_t* {
    // HRESULT is signed and the tables hold unsigned codes, so the bits are reinterpreted before
    // comparing: -2147024891 becomes 0x80070005.
    const auto value = static_cast<std::uint32_t>(code);
    if (const char16_t* text = Find(kLibraryTexts, value)) return text;
    const char16_t* system = SystemText(value);
    if (system == nullptr) return u"Unknown Error.";
    // A copy in the library's buffer, valid until the next call, as the system's text would be.
    static char16_t buffer[256];
    // Only system texts pass through the buffer; library texts and "Unknown Error." are returned
    // as literals. The caller frees neither kind.
    std::size_t i = 0;
    // Stops at 255 units at the latest, which leaves index 255 for the terminator. A longer text
    // would be cut, not overrun the buffer.
    for (; system[i] != u'\0' && i < 255; ++i) buffer[i] = system[i];
    buffer[i] = u'\0';
    return buffer;
  });
}
