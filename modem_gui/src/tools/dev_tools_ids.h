// Control and timer ids of the modem tools page (dialog 106) and the USB-profile dialog (110).
#pragma once

namespace quorvane::dev_tools {

// The USB-profile namespace below has its own kDialog, so code using both dialogs must name the
// namespace.
inline constexpr int kDialog = 106;
inline constexpr int kMbimGroup = 1076;
inline constexpr int kMbimSteps = 1072;
inline constexpr int kMbim = 1038;
// The page rewrites this button's caption at start and after a profile choice, to show the ACM
// count.
inline constexpr int kMbimAcm = 1036;
inline constexpr int kResetModem = 1037;
inline constexpr int kConfigUsbProfile = 1055;
inline constexpr int kMbimHelp = 1057;
inline constexpr int kUsbProfileCommand = 1056;
// The controls from here to kAtPortNote are hidden at start through the page's kHiddenAtStart
// list.
inline constexpr int kGpioGroup = 1077;
inline constexpr int kGpioSteps = 1073;
inline constexpr int kGpioOn = 1041;
inline constexpr int kGpioOff = 1040;
inline constexpr int kGpioReset = 1039;
inline constexpr int kGpioHelp = 1058;
inline constexpr int kCoreDumpGroup = 1075;
inline constexpr int kCoreDumpSteps = 1067;
// The selected row indexes kCoreDumpRows, so box and table must keep the same order.
inline constexpr int kCoreDumpType = 1014;
inline constexpr int kConfigure = 1097;
inline constexpr int kTriggerCoreDump = 1023;
inline constexpr int kCoreDumpHelp = 1063;
inline constexpr int kAtPortNote = 1109;

// A timer id, not a control id; its tick ends the hold between button presses.
inline constexpr int kTimerSwitching = 1;

}  // namespace quorvane::dev_tools

namespace quorvane::usb_profile_dialog {

inline constexpr int kDialog = 110;
inline constexpr int kType = 1081;
inline constexpr int kVendorId = 1082;
inline constexpr int kProductId = 1083;
inline constexpr int kAcmCount = 1044;
inline constexpr int kCommand = 1046;
inline constexpr int kGenerate = 1080;
inline constexpr int kBackToDefault = 1079;
// OK and Cancel have the standard Windows ids 1 and 2, which dialogs also send for Enter and
// Escape.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

}  // namespace quorvane::usb_profile_dialog
