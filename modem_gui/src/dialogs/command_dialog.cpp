/*
 * Fills the edit from tool.ini when the dialog opens and keeps the edited text in the object on
 * SAVE. Nothing here writes the ini, so the caller has to fetch the result through command().
 */
#include "modem_gui/src/dialogs/command_dialog.h"

#include "platform/text/codec.h"

namespace quorvane {

namespace ids = command_dialog;

namespace {

constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;

}  // namespace

void ConfigBPlogComandDialog::OnInitDialog(ICommandDialogView& view) {
  const std::u16string stored = ini_.Read(u"logDialogConfig", u"bplogSendCommand", ids::kStoredCommandCapacity);
  view.SetText(ids::kCommand, stored);
  view.LimitText(ids::kCommand, ids::kCommandLimit);
  history_.WriteLine("GetPrivateProfileString  \n");
  history_.WriteLine(platform::text::Utf16ToUtf8(stored) + " \n");
}

void ConfigBPlogComandDialog::OnOK(ICommandDialogView& view) {
  command_ = view.GetText(ids::kCommand);
  history_.WriteLine("ConfigBPlogComandDialog  \n");
  history_.WriteLine(platform::text::Utf16ToUtf8(command_) + " \n");
  view.EndDialog(ids::kSave);
}

// True means that the key is dropped before the dialog's standard handling, where Enter would
// press the default button and Escape would cancel.
bool ConfigBPlogComandDialog::SwallowsKey(int keyCode) { return keyCode == kKeyReturn || keyCode == kKeyEscape; }

}  // namespace quorvane
