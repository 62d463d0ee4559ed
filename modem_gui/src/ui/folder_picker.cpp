/*
 * Lets the user pick a folder from a tree or by typing it, starting from the nearest existing
 * folder of the text given. Either way the choice passes through the edit box: a tree selection is
 * written there as a Windows path, and Chosen reads the box and never the tree. Each change ends
 * in OnTyped, which enables OK only while Chosen gives a folder.
 */
#include "modem_gui/src/ui/folder_picker.h"

#include <wx/button.h>
#include <wx/dirctrl.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "modem_gui/src/ui/page_fonts.h"
#include "modem_gui/src/ui/wx_dialog_view.h"
#include "platform/fs/paths.h"

namespace quorvane {

namespace {

// The size it takes where the screen has room.
const wxSize kUsualSize(480, 520);

std::filesystem::path NativeOf(const wxString& text) {
  return platform::fs::ToNativePath(FromWx(text));
}

// The error_code overload reports a failed lookup as false instead of throwing, so an unreadable
// path counts as no folder.
bool IsFolder(const std::filesystem::path& native) {
  std::error_code ignored;
  return !native.empty() && std::filesystem::is_directory(native, ignored);
}

// The nearest folder of `folder` (Windows path text) that exists, else the current folder.
std::filesystem::path ExistingFolderOf(const std::u16string& folder) {
  std::error_code ignored;
  std::filesystem::path native = folder.empty() ? std::filesystem::path() : platform::fs::ToNativePath(folder);
  // Normalising first removes "..", so each parent_path step climbs one real level. With only
  // /data present, /data/logs/run7 goes to /data/logs and then /data; the root has no relative
  // path, which ends the loop.
  native = std::filesystem::absolute(native, ignored).lexically_normal();
  while (!IsFolder(native) && native.has_relative_path()) native = native.parent_path();
  return IsFolder(native) ? native : std::filesystem::current_path(ignored);
}

}  // namespace

FolderPicker::FolderPicker(wxWindow* parent, const std::filesystem::path& start)
    : wxDialog(parent, kFolderPicker, "Browse For Folder", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  SetFont(DialogFont());
  tree_ = new wxGenericDirCtrl(this, kFolderPickerTree, wxString::FromUTF8(start.string()), wxDefaultPosition,
                               wxDefaultSize, wxDIRCTRL_DIR_ONLY | wxDIRCTRL_3D_INTERNAL);
  edit_ = new wxTextCtrl(this, kFolderPickerEdit);
  auto* editRow = new wxBoxSizer(wxHORIZONTAL);
  editRow->Add(new wxStaticText(this, wxID_ANY, "Folder:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  editRow->Add(edit_, 1);
  auto* layout = new wxBoxSizer(wxVERTICAL);
  layout->Add(tree_, 1, wxEXPAND | wxALL, 8);
  layout->Add(editRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  layout->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizer(layout);
  tree_->Bind(wxEVT_DIRCTRL_SELECTIONCHANGED, [this](wxTreeEvent& event) {
    event.Skip();
    OnSelection();
  });
  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnTyped(); });
  // Fills the box from the tree's first selection. OnTyped looks up the OK button, so the button
  // sizer must exist by now.
  OnSelection();
  FitTheScreen();
}

void FolderPicker::FitTheScreen() {
  const int display = wxDisplay::GetFromWindow(GetParent() != nullptr ? GetParent() : this);
  const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  // A tenth of the screen left free around it, on a screen too small for its usual size.
  const wxSize usual = FromDIP(kUsualSize);
  // On a 500 by 480 screen at normal scale this gives 450 by 432.
  const wxSize size(std::min(usual.x, screen.width * 9 / 10), std::min(usual.y, screen.height * 9 / 10));
  // The minimum is capped by the size just found, or it would push the dialog past a tiny screen.
  SetMinSize(wxSize(std::min(size.x, FromDIP(320)), std::min(size.y, FromDIP(240))));
  SetSize(wxRect(wxPoint(), size).CentreIn(screen));
}

void FolderPicker::OnSelection() {
  const wxString selected = tree_->GetPath();
  // ChangeValue sends no wxEVT_TEXT, hence the direct OnTyped call below. With nothing selected,
  // the box keeps its text.
  if (!selected.empty()) edit_->ChangeValue(ToWx(platform::fs::ToWindowsPath(std::filesystem::path(selected.utf8_string()))));
  OnTyped();
}

void FolderPicker::OnTyped() { FindWindow(wxID_OK)->Enable(Chosen().has_value()); }

std::optional<std::u16string> FolderPicker::Chosen() const {
  const std::filesystem::path native = NativeOf(edit_->GetValue());
  if (edit_->GetValue().empty() || !IsFolder(native)) return std::nullopt;
  return platform::fs::ToWindowsPath(native);
}

std::optional<std::u16string> PickFolder(wxWindow* parent, const std::u16string& startFolder) {
  FolderPicker picker(parent, ExistingFolderOf(startFolder));
  if (picker.ShowModal() != wxID_OK) return std::nullopt;
  // The box is checked again here: a folder removed since OK was enabled gives nullopt, as Cancel
  // does.
  return picker.Chosen();
}

}  // namespace quorvane
