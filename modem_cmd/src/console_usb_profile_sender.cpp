/*
 * Picks the AT text for the chosen mode, from the customised line or the defaults, sends it
 * through SetUsbProfile and logs the modem's reply.
 */
#include "modem_cmd/src/console_usb_profile_sender.h"

#include "modem_cmd/src/usb_profile_payload.h"

namespace quorvanecmd {

CommandResult ConsoleUsbProfileSender::Send(TarnwellBinding& tarnwell, const std::u16string& interfaceId, int mode) {
  m_Output.Log("Korvo USB Profile Extensions\n");
  m_Output.Print("Enter AT Command Info\n");
  // The reboot and idle modes are refused here, before any text is chosen or sent.
  if (mode != kModeEnableAcm && mode != kModeDisableAcm) {
    return {false, "no USB profile was chosen"};
  }
  std::string refusal;
  const std::optional<std::string> atText = ChooseUsbProfileText(
      mode == kModeEnableAcm, m_CustomProfile, {DefaultEnableAcmText(), DefaultDisableAcmText()}, &refusal);
  if (!atText) {
    return {false, refusal};
  }
  const UsbProfileExchange exchange = SetUsbProfile(tarnwell, interfaceId, *atText);
  // The reply is logged whenever there is one, without regard to whether the exchange succeeded.
  if (exchange.reply) {
    m_Output.Log("\n\nMBIM_CID_KORVO_USBPROFILE\n");
    m_Output.Log("Response = %s\n\n", exchange.reply->c_str());
  }
  return exchange.result;
}

}  // namespace quorvanecmd
