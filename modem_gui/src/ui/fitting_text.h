// A read-only edit that is never narrower or lower than its text: a single-line one as wide as
// the longest text it is meant to hold, a multi-line one as tall as its text needs, wrapped at the
// width the layout gives it.
#pragma once

#include <wx/textctrl.h>

namespace quorvane {

class FittingText final : public wxTextCtrl {
 public:
  // `font`: the edit's own; `widest`: for a single-line edit, the longest text it will show.
  FittingText(wxWindow* parent, int id, long style, const wxFont& font, const wxString& widest = wxEmptyString);

  // Call after the text changed: a multi-line edit takes the height its text needs.
  void Refit();

 protected:
  // A single-line edit: the width of its widest text, measured once the edit is on the screen.
  wxSize DoGetBestSize() const override;

 private:
  void OnSize(wxSizeEvent& event);
  // Rows the text takes when wrapped at blanks to `width` pixels.
  int WrappedRows(int width) const;

  wxString widest_;
  int fittedWidth_ = -1;
};

}  // namespace quorvane
