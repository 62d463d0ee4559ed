#include "modem_gui/src/ui/page_tree.h"


#include "modem_gui/src/shell/main_window.h"
#include "modem_gui/src/ui/app_icon.h"
#include "modem_gui/src/ui/wx_dialog_view.h"

namespace quorvane {

namespace {

// Drawn rather than shipped as files: a log sheet with its lines (icon 130) and a wrench over a
// board (icon 132), in the program icon's blue.
wxBitmap PageIcon(bool tools) {
  return DrawnIcon(kTreeImageSize, [tools](wxDC& dc) {
    dc.SetPen(wxPen(IconBlue(), 2));
    if (tools) {
      dc.DrawCircle(20, 8, 5);
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.DrawRectangle(4, 14, 24, 14);
      dc.DrawLine(8, 22, 18, 10);
    } else {
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.DrawRectangle(6, 3, 20, 26);
      for (int line = 0; line < 4; ++line) dc.DrawLine(10, 9 + line * 5, 22, 9 + line * 5);
    }
  });
}

}  // namespace

PageTree::PageTree(wxWindow* parent, int id, const wxSize& size)
    : wxTreeCtrl(parent, id, wxDefaultPosition, size, wxTR_DEFAULT_STYLE | wxTR_SINGLE) {
  // Room for three, growing by three.
  auto* images = new wxImageList(kTreeImageSize, kTreeImageSize, true, 3);
  images->Add(PageIcon(false));
  images->Add(PageIcon(true));
  AssignImageList(images);
  const wxTreeItemId root = AddRoot(ToWx(kLogPageEntry), 0);
  Expand(root);
}

void PageTree::SetImageList(wxImageList* images) {
  wxTreeCtrl::SetImageList(images);
  KeepItemHeight();
}

bool PageTree::SetFont(const wxFont& font) {
  const bool changed = wxTreeCtrl::SetFont(font);
  KeepItemHeight();
  return changed;
}

void PageTree::KeepItemHeight() {
  m_lineHeight = kTreeItemHeight;
  Refresh();
}

}  // namespace quorvane
