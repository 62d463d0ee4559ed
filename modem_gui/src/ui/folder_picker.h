// The folder picker that CHOOSE PATH opens: the folders as a tree, opened at a start folder, an
// edit box with the chosen folder in Windows form (a folder may be typed there too), OK (only
// while the box names a folder that exists) and Cancel. Its size and place are the program's: it
// is no larger than the screen it opens on and lies wholly on it, however small the screen.
#pragma once

#include <wx/dialog.h>

#include <filesystem>
#include <optional>
#include <string>

class wxGenericDirCtrl;
class wxTextCtrl;

namespace quorvane {

inline constexpr int kFolderPicker = 0x7F01;
inline constexpr int kFolderPickerTree = 0x7F02;
inline constexpr int kFolderPickerEdit = 0x7F03;

class FolderPicker final : public wxDialog {
 public:
  // `start`: a native folder that exists.
  FolderPicker(wxWindow* parent, const std::filesystem::path& start);

  // The folder the edit box names, in Windows form; nullopt unless it exists.
  std::optional<std::u16string> Chosen() const;

 private:
  void OnSelection();
  void OnTyped();
  void FitTheScreen();

  wxGenericDirCtrl* tree_;
  wxTextCtrl* edit_;
};

// Shows the picker modally, opened at the nearest existing folder of `startFolder` (Windows path
// text; the current folder when none of it exists): the folder chosen, in Windows form.
std::optional<std::u16string> PickFolder(wxWindow* parent, const std::u16string& startFolder);

}  // namespace quorvane
