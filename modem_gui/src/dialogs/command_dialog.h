// Dialog 115 "config xsystrace": the custom trace command, edited over the value tool.ini keeps
// and handed back to the log page when the dialog closes with SAVE.
#pragma once

#include <string>

#include "modem_gui/src/shell/button_history.h"
#include "modem_gui/src/shell/tool_ini.h"

namespace quorvane {

namespace command_dialog {
inline constexpr int kDialog = 115;
inline constexpr int kSave = 1;    // the OK button
inline constexpr int kCancel = 2;  // the cancel button
inline constexpr int kCommand = 1145;
// What the user may type into the edit; a longer stored command is still shown and kept whole.
inline constexpr unsigned kCommandLimit = 1024;
// bplogSendCommand is read with room for 2047 characters, as the log page reads it.
inline constexpr unsigned kStoredCommandCapacity = 2048;
}  // namespace command_dialog

// What the dialog's logic sees of its window: controls by dialog id, the typing limit of an edit
// and the end of the modal loop.
class ICommandDialogView {
 public:
  virtual ~ICommandDialogView() = default;
  virtual std::u16string GetText(int id) const = 0;
  virtual void SetText(int id, const std::u16string& text) = 0;
  // Limits what the user may type; text already in the edit, or set later, is not cut.
  virtual void LimitText(int id, unsigned characters) = 0;
  // Ends the modal loop with kSave or kCancel.
  virtual void EndDialog(int result) = 0;
};

class ConfigBPlogComandDialog {
 public:
  ConfigBPlogComandDialog(const ToolIni& ini, ButtonHistory& history) : ini_(ini), history_(history) {}

  void OnInitDialog(ICommandDialogView& view);
  // SAVE: takes the edit's text and closes the dialog with kSave.
  void OnOK(ICommandDialogView& view);
  // Enter and Escape (key code 27) never reach the dialog: neither ends it by accident.
  static bool SwallowsKey(int keyCode);

  // The text taken by SAVE.
  const std::u16string& command() const { return command_; }

 private:
  const ToolIni& ini_;
  ButtonHistory& history_;
  std::u16string command_;
};

}  // namespace quorvane
