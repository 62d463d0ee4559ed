// The TraceView option of the log page: its configuration dialog (the symbol files to load) and
// the lines it adds to the capture's start and stop batch files.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

namespace trace_view_dialog {
inline constexpr int kDialog = 119;
inline constexpr int kNote = 1160;
inline constexpr int kFirstFileBox = 2000;  // one check box per symbol file, in order
inline constexpr std::size_t kMaxFiles = 10;
}  // namespace trace_view_dialog

// "traceview\*.pdb" of the current folder, by name.
std::vector<std::u16string> ListPdbFiles(const std::u16string& currentFolder);

class TraceViewDialog {
 public:
  TraceViewDialog(IDialogView& view, IDesktop& desktop, std::u16string currentFolder)
      : view_(view), desktop_(desktop), currentFolder_(std::move(currentFolder)) {}

  // Writes the note and gives the files to offer (none when there are none or too many).
  std::vector<std::u16string> OnInitDialog();
  // The names of the ticked boxes.
  std::vector<std::u16string> OnOk() const;

 private:
  IDialogView& view_;
  IDesktop& desktop_;
  std::u16string currentFolder_;
  std::vector<std::u16string> offered_;
};

// The name of one TraceView log: the local time "%Y%m%d_%H%M%S" and "_traceviewlog".
std::u16string TraceViewLogName(std::chrono::system_clock::time_point when);
// The start batch's line; `osFolder` is O, quoted.
std::u16string TraceViewStartLine(const std::u16string& logName, const std::u16string& osFolder,
                                  const std::vector<std::u16string>& pdbFiles);
std::u16string TraceViewStopLine(const std::u16string& logName);

}  // namespace quorvane
