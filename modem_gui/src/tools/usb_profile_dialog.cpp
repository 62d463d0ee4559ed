/*
 * Turns the dialog's boxes into a USB-profile AT command and reads a stored command back into
 * them. Opening fills the boxes from tool.ini, or from the defaults when the stored text is not a
 * readable command. Generating builds the command from whatever the boxes hold and keeps it with
 * the count for the caller. Going back to the defaults keeps count 3 and an empty command, while
 * filling the boxes from a stored command changes neither kept value.
 */
#include "modem_gui/src/tools/usb_profile_dialog.h"

#include <filesystem>
#include <vector>

#include "modem_cmd/src/usb_profile_payload.h"
#include "modem_gui/src/tools/dev_tools_ids.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace ids = usb_profile_dialog;

namespace {

constexpr unsigned kAtConfigCapacity = 1021;  // up to 1020 characters
constexpr int kSsicRow = 0;
constexpr int kUsbRow = 1;
// The stored command's fields from its end: ...,<vendor id>,"0000",<product id>,"0000")
constexpr std::size_t kVendorFromEnd = 4;
constexpr std::size_t kProductFromEnd = 2;

std::u16string UsbIdText(unsigned id) { return platform::text::Utf8ToUtf16(quorvanecmd::UsbId(id)); }

// Takes the text from `from` up to but not including `to`. A failed find (npos) at either end, or
// an empty or reversed range, gives empty text, so find results can be passed in unchecked.
std::u16string Between(const std::u16string& text, std::size_t from, std::size_t to) {
  if (from == std::u16string::npos || to == std::u16string::npos || from >= text.size() || to <= from) return {};
  return text.substr(from, to - from);
}

// Keeps empty fields: there is one field more than there are commas, and empty text gives one
// empty field.
std::vector<std::u16string> SplitAtCommas(const std::u16string& text) {
  std::vector<std::u16string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(u',', start);
    fields.push_back(text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
    if (comma == std::u16string::npos) return fields;
    start = comma + 1;
  }
}

}  // namespace

std::optional<StoredUsbProfile> ParseStoredUsbProfile(const std::u16string& command) {
  const std::vector<std::u16string> fields = SplitAtCommas(command);
  // Keeps the unsigned subtractions below from wrapping, as 3 - 4 would.
  if (fields.size() < kVendorFromEnd) return std::nullopt;
  const std::size_t m = command.find(u"MBIM");
  const std::size_t a = command.find(u"ACM");
  const std::size_t typeStart = command.find(u"USBPOW_ID_");
  StoredUsbProfile stored;
  stored.vendorId = fields[fields.size() - kVendorFromEnd];
  stored.productId = fields[fields.size() - kProductFromEnd];
  // Skips "MBIM" and the one separator after it. In USBPOW_ID_SSIC,"MBIM;3ACM" MBIM is at 16 and
  // ACM at 22, so the count is the text from 21 to 22, "3".
  stored.acmCount = Between(command, m == std::u16string::npos ? m : m + 5, a);
  // The type runs from behind the ten characters of USBPOW_ID_ to before the comma and quote that
  // precede MBIM: 10 to 14 in the same example, "SSIC". The check on m < 2 keeps m - 2 from
  // wrapping.
  stored.ssic = Between(command, typeStart == std::u16string::npos ? typeStart : typeStart + 10,
                        m == std::u16string::npos || m < 2 ? std::u16string::npos : m - 2) == u"SSIC";
  return stored;
}

void UsbProfileDialog::OnInitDialog() {
  view_.SetItems(ids::kType, {u"SSIC", u"USB"});
  view_.SetSelection(ids::kType, kSsicRow);
  // Without a tool.ini just the type is preset, to SSIC; the other boxes are not touched.
  if (!std::filesystem::exists(platform::fs::ToNativePath(ini_.path()))) return;
  const std::u16string text = ini_.Read(u"devToolsDialog", u"atConfig", kAtConfigCapacity);
  if (text.find(u"at@") == std::u16string::npos) {
    OnBackToDefault();
    return;
  }
  const std::optional<StoredUsbProfile> stored = ParseStoredUsbProfile(text);
  if (!stored) {
    // A hand-edited command without its id fields: nothing in it to start from.
    desktop_.Message(u"The USB profile command in tool.ini has too few fields; the default profile is shown.",
                     u"Quorvane", MessageButtons::kOk);
    OnBackToDefault();
    return;
  }
  view_.SetText(ids::kVendorId, stored->vendorId);
  view_.SetText(ids::kProductId, stored->productId);
  view_.SetText(ids::kAcmCount, stored->acmCount);
  view_.SetSelection(ids::kType, stored->ssic ? kSsicRow : kUsbRow);
}

void UsbProfileDialog::OnGenerate() {
  acmCount_.clear();
  command_.clear();
  view_.SetText(ids::kCommand, u"");
  const std::u16string count = view_.GetText(ids::kAcmCount);
  const std::u16string vendor = view_.GetText(ids::kVendorId);
  const std::u16string product = view_.GetText(ids::kProductId);
  const std::u16string type = view_.GetSelection(ids::kType) == kSsicRow ? u"SSIC" : u"DEFAULT";
  acmCount_ = count;
  // The ids go in as typed, with no quotes added. Split at commas this gives seven fields, with
  // the vendor id at index 3 and the product id at 5: fourth and second from the end, where
  // ParseStoredUsbProfile looks for them.
  command_ = u"at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_" + type + u",\"MBIM;" + count +
             u"ACM\",\"\"," + vendor + u",\"0000\"," + product + u",\"0000\")";
  view_.SetText(ids::kCommand, command_);
}

void UsbProfileDialog::OnBackToDefault() {
  view_.SetText(ids::kProductId, UsbIdText(quorvanecmd::kDefaultProductId));
  view_.SetText(ids::kVendorId, UsbIdText(quorvanecmd::kDefaultVendorId));
  view_.SetText(ids::kAcmCount, u"3");
  view_.SetSelection(ids::kType, kUsbRow);
  acmCount_.assign(1, u'3');
  command_.clear();
  view_.SetText(ids::kCommand, u"");
}

}  // namespace quorvane
