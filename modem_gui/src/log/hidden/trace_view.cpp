/*
 * Offers the symbol files of the traceview folder for ticking and builds the commands that start
 * and stop a TraceView log. A file belongs to its check box by position alone: OnInitDialog keeps
 * the offered list and OnOk reads box i for entry i, so OnInitDialog has to run first. The start
 * and stop commands belong together through the log name, which must be the same in both.
 */
#include "modem_gui/src/log/hidden/trace_view.h"

#include <algorithm>
#include <filesystem>

#include "modem_gui/src/capture/os_batch_lines.h"
#include "modem_gui/src/log/page_functions.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace ids = trace_view_dialog;

std::vector<std::u16string> ListPdbFiles(const std::u16string& currentFolder) {
  std::vector<std::u16string> names;
  std::error_code error;
  const std::filesystem::path folder = platform::fs::ToNativePath(currentFolder + u"\\traceview");
  // With the error code argument a missing folder gives an empty range instead of an exception,
  // and so an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // The size test leaves out a file named just ".pdb"; the ending is compared with its case.
    if (entry.is_regular_file(error) && name.size() > 4 && name.ends_with(".pdb")) {
      names.push_back(platform::text::Utf8ToUtf16(name));
    }
  }
  // A directory is listed in no fixed order; sorting makes the order of the check boxes
  // predictable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::u16string> TraceViewDialog::OnInitDialog() {
  view_.SetText(ids::kNote, u"This item is special for developer.\r\n"
                            u"This log will take up a lot of memory ,so we limit the size of 1G!");
  offered_ = ListPdbFiles(currentFolder_);
  if (offered_.empty()) {
    desktop_.Message(u"NO PDB File Found!", u"Quorvane", MessageButtons::kOk);
  } else if (offered_.size() > ids::kMaxFiles) {
    desktop_.Message(u"Pdb files  more than ten ,exceed the maximum limit !", u"Quorvane", MessageButtons::kOk);
    // Too many files count as none, rather than being cut to the first ten. With the list empty,
    // OnOk returns nothing whatever the boxes say; exactly ten files are still offered.
    offered_.clear();
  }
  return offered_;
}

std::vector<std::u16string> TraceViewDialog::OnOk() const {
  std::vector<std::u16string> ticked;
  for (std::size_t i = 0; i < offered_.size(); ++i) {
    // Box ids run on from 2000, so the third file is box 2002.
    if (view_.IsChecked(ids::kFirstFileBox + static_cast<int>(i))) ticked.push_back(offered_[i]);
  }
  return ticked;
}

std::u16string TraceViewLogName(std::chrono::system_clock::time_point when) {
  return LocalTimeText(when, "%Y%m%d_%H%M%S") + u"_traceviewlog";
}

std::u16string TraceViewStartLine(const std::u16string& logName, const std::u16string& osFolder,
                                  const std::vector<std::u16string>& pdbFiles) {
  // "-cir 1024" makes the log a circular file of 1024 MB, the 1G of the dialog's note. The folder
  // arrives in quotes, and the file name joined behind the closing quote still belongs to the same
  // argument.
  std::u16string line = u"Traceview\\traceview.exe -start " + logName + u" -cir 1024 -rt -flag 0xffff -level 5 -f " +
                        BatchLiteral(osFolder) + u"\\traceview.etl" + u" -ft 1";
  // File names come from the folder's listing: a percent sign in one must not read as a variable.
  for (const std::u16string& file : pdbFiles) line += u" -pdb Traceview\\" + BatchLiteral(file);
  return line;
}

std::u16string TraceViewStopLine(const std::u16string& logName) {
  // The name comes back from tool.ini, where it may have been edited, so it is made literal like
  // the file names above.
  return u"Traceview\\traceview.exe -stop " + BatchLiteral(logName);
}

}  // namespace quorvane
