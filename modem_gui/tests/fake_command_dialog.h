// The trace command dialog's window in the tests: the edit as a text, its typing limit, and how
// the dialog ended; `Run` plays a whole modal session as the user would.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "modem_gui/src/dialogs/command_dialog.h"

namespace quorvane::testing {

class FakeCommandView final : public ICommandDialogView {
 public:
  std::u16string GetText(int id) const override {
    const auto found = texts.find(id);
    return found == texts.end() ? std::u16string() : found->second;
  }
  void SetText(int id, const std::u16string& text) override { texts[id] = text; }
  void LimitText(int id, unsigned characters) override { limits[id] = characters; }
  void EndDialog(int result) override { ended = result; }

  std::map<int, std::u16string> texts;
  std::map<int, unsigned> limits;
  std::optional<int> ended;
};

// Opens the dialog, then, with a text to type, replaces the edit's text and presses SAVE;
// without one presses CANCEL. What the modal loop returns.
inline int RunCommandDialog(ConfigBPlogComandDialog& dialog, FakeCommandView& view,
                            const std::optional<std::u16string>& typed) {
  dialog.OnInitDialog(view);
  if (!typed) return command_dialog::kCancel;
  view.SetText(command_dialog::kCommand, *typed);
  dialog.OnOK(view);
  return view.ended.value_or(command_dialog::kCancel);
}

}  // namespace quorvane::testing
