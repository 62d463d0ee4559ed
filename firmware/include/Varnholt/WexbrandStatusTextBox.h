// Where the download library's status text is shown when one of its calls fails with code 1:
// a message box without owner on a short thread of its own. Desktop front ends set their own
// box; without one the text goes to standard error and the debug log.
#pragma once

#include <string>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

class IStatusTextBox {
 public:
  // Shows the text with the caption and an OK button; returns when the user closed it.
  virtual void Show(const std::u16string& text, const std::u16string& caption) = 0;
  virtual ~IStatusTextBox() = default;
};

// The process's box; null restores the headless one. The caller keeps it alive while it is set
// and until every box it shows has been closed.
void SetStatusTextBox(IStatusTextBox* box);

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
