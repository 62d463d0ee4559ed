/*
 * Builds the at@ command that sets the modem's USB profile, sends it over the MBIM binding, and
 * reports to the console. A button press reaches Send through the command module, which was given
 * this sender at construction. Send picks between the custom line and the two default texts, and a
 * refused choice ends it before anything goes to the modem.
 */
#include "modem_gui/src/tools/desktop_mbim_module.h"

#include "modem_cmd/src/usb_profile_payload.h"

namespace quorvane {
namespace {

std::string DesktopProfileText(const char* functions) {
  using quorvanecmd::UsbId;
  // The quotes are part of the command: for "MBIM" the list starts with USBPOW_ID_DEFAULT,
  // "MBIM","" and goes on with the vendor and product ids, each followed by "0000".
  return std::string("at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_DEFAULT, \"") + functions +
         "\",\"\"," + UsbId(quorvanecmd::kDefaultVendorId) + ",\"0000\"," + UsbId(quorvanecmd::kDefaultProductId) +
         ",\"0000\")";
}

}  // namespace

std::string DesktopDisableAcmText() { return DesktopProfileText("MBIM"); }
std::string DesktopEnableAcmText() { return DesktopProfileText("MBIM;3ACM"); }

quorvanecmd::CommandResult DesktopUsbProfileSender::Send(quorvanecmd::TarnwellBinding& tarnwell,
                                                         const std::u16string& interfaceId, int mode) {
  console_ << "Korvo USB Profile Extensions\n" << "Enter AT Command Info\n" << std::flush;
  if (mode != quorvanecmd::kModeEnableAcm && mode != quorvanecmd::kModeDisableAcm) {
    return {false, "no USB profile was chosen"};
  }
  // Recorded before the line is checked, so the history also holds a custom line that is then
  // refused.
  if (mode == quorvanecmd::kModeEnableAcm && customLine_) {
    history_.WriteLine("KORVO_USB_PROFILE_MBIM_Extension in  \n");
    history_.WriteLine(*customLine_);
  }
  std::string refusal;
  const std::optional<std::string> atText = quorvanecmd::ChooseUsbProfileText(
      mode == quorvanecmd::kModeEnableAcm, customLine_, {DesktopEnableAcmText(), DesktopDisableAcmText()}, &refusal);
  if (!atText) {
    console_ << "USB profile not sent: " << refusal << "\n" << std::flush;
    return {false, refusal};
  }
  const quorvanecmd::UsbProfileExchange exchange = quorvanecmd::SetUsbProfile(tarnwell, interfaceId, *atText);
  // A reply is printed whatever the result says, since the two are separate.
  if (exchange.reply) {
    console_ << "\n\nMBIM_CID_KORVO_USBPROFILE\n" << "Response = " << *exchange.reply << "\n\n" << std::flush;
  }
  return exchange.result;
}

bool DesktopMbimModule::RunButton(std::string_view name) {
  module_.ForgetInterface();
  return module_.RunButton(name);
}

}  // namespace quorvane
