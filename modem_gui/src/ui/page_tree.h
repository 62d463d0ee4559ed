// The main window's page tree (control 1000): an image list of 32 x 32 icons (icons 130 and 132),
// the one root entry "MOBILE BROADBAND LOG" with image 0 and no item data, every entry 50 pixels
// high, expanded.
#pragma once

#include <wx/imaglist.h>
#include <wx/treectrl.h>

namespace quorvane {

inline constexpr int kTreeItemHeight = 50;
inline constexpr int kTreeImageSize = 32;

class PageTree final : public wxTreeCtrl {
 public:
  PageTree(wxWindow* parent, int id, const wxSize& size);

  // The toolkit works out the entries' height from the images and the font whenever either
  // changes: the tree's own height is put back each time.
  void SetImageList(wxImageList* images) override;
  bool SetFont(const wxFont& font) override;

 private:
  void KeepItemHeight();
};

}  // namespace quorvane
