// The main window on an 800 x 600 screen, as the program opens it there: the folder picker that
// CHOOSE PATH opens fits the screen, opens at the folder the field names, and its folder comes back
// in the Windows form the page shows every path in; a screenshot of the picker.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/display.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/ui/folder_picker.h"
#include "modem_gui/src/ui/main_frame.h"
#include "modem_gui/src/ui/wx_dialog_view.h"
#include "platform/fs/paths.h"
#include "testing/stand_in_root.h"
#include "wx_test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
namespace ids = log_page;
using testing::Pump;

class SmallScreenSmoke : public testing::WxAppSuite {
 protected:
  korvo::testing::ScopedTempRoot root_;
};

TEST_F(SmallScreenSmoke, FolderPickerFitsTheScreenOpensAtTheFieldsFolderAndGivesItsWindowsForm) {
  const wxRect screen = wxDisplay(0u).GetClientArea();
  ASSERT_EQ(wxDisplay(0u).GetGeometry().GetSize(), wxSize(800, 600));
  // The page's folders are drive folders below the program's folder, as "c:\logs" is.
  fs::create_directories(root_.path() / "c:" / "logs" / "chosen");
  fs::create_directories(root_.path() / "c:" / "Program Files");
  const korvo::testing::ScopedCurrentFolder inRoot(root_.path());
  MainFrame* frame = ShowMainWindow(platform::fs::ToWindowsPath(root_.path()));
  frame->desktop().messageHook = [](const std::u16string&, MessageButtons) { return kIdOk; };
  frame->Start();
  Pump();
  auto* field = dynamic_cast<wxTextCtrl*>(frame->FindWindow(ids::kLogPath));
  ASSERT_NE(field, nullptr);
  field->ChangeValue("c:\\logs");

  bool looked = false;
  testing::ModalUser user(*frame, kFolderPicker, [&](wxDialog& picker) {
    looked = true;
    // Wholly on the screen, buttons included, and larger than half of it.
    const wxRect place = picker.GetScreenRect();
    EXPECT_TRUE(screen.Contains(place)) << place.x << "," << place.y << " " << place.width << "x" << place.height;
    EXPECT_GT(place.width, screen.width / 2);
    EXPECT_GT(place.height, screen.height / 2);
    for (int id : {wxID_OK, wxID_CANCEL}) {
      ASSERT_NE(picker.FindWindow(id), nullptr);
      EXPECT_TRUE(screen.Contains(picker.FindWindow(id)->GetScreenRect())) << id;
    }
    // Opened at the folder the field names, shown in the field's form.
    auto* tree = dynamic_cast<wxGenericDirCtrl*>(picker.FindWindow(kFolderPickerTree));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(fs::path(tree->GetPath().utf8_string()), fs::canonical(root_.path() / "c:" / "logs"));
    auto* edit = dynamic_cast<wxTextCtrl*>(picker.FindWindow(kFolderPickerEdit));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetValue(), "c:\\logs");
    picker.Refresh();
    picker.Update();
    Pump(100);
    testing::Screenshot(root_.path(), "quorvanewin_folder_picker_800x600.png");
    // The user picks another folder in the tree; a folder that is not there cannot be taken.
    edit->SetValue("c:\\nothing here");
    EXPECT_FALSE(picker.FindWindow(wxID_OK)->IsEnabled());
    tree->SelectPath(wxString::FromUTF8((root_.path() / "c:" / "Program Files").string()));
    Pump();
    EXPECT_EQ(edit->GetValue(), "c:\\Program Files");
    EXPECT_TRUE(picker.FindWindow(wxID_OK)->IsEnabled());
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(picker.FindWindow(wxID_OK));
    picker.FindWindow(wxID_OK)->ProcessWindowEvent(ok);
  });
  wxCommandEvent choose(wxEVT_BUTTON, ids::kChoosePath);
  frame->FindWindow(ids::kChoosePath)->ProcessWindowEvent(choose);  // returns once the picker is closed
  EXPECT_TRUE(looked);
  // Back in the form of every other path of the page.
  EXPECT_EQ(field->GetValue(), "c:\\Program Files");
  frame->Destroy();
  Pump();
}

}  // namespace
}  // namespace quorvane
