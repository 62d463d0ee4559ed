#include "modem_gui/src/ui/fitting_text.h"

#include <wx/tokenzr.h>

#include <algorithm>

namespace quorvane {

namespace {

// What the edit's frame and margins take beyond its text, in pixels.
wxSize Overhead(const wxTextCtrl& edit) {
  const wxSize text(100, edit.GetCharHeight());
  const wxSize whole = edit.GetSizeFromTextSize(text);
  return whole - text;
}

}  // namespace

FittingText::FittingText(wxWindow* parent, int id, long style, const wxFont& font, const wxString& widest)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style | wxTE_READONLY) {
  SetOwnFont(font);
  if (IsMultiLine()) {
    Bind(wxEVT_SIZE, &FittingText::OnSize, this);
  } else {
    widest_ = widest;
  }
}

wxSize FittingText::DoGetBestSize() const {
  const wxSize best = wxTextCtrl::DoGetBestSize();
  if (widest_.empty()) return best;
  return wxSize(std::max(best.x, GetSizeFromTextSize(GetTextExtent(widest_).x).x), best.y);
}

int FittingText::WrappedRows(int width) const {
  int rows = 0;
  wxStringTokenizer lines(GetValue(), "\n", wxTOKEN_RET_EMPTY_ALL);
  while (lines.HasMoreTokens()) {
    wxString line = lines.GetNextToken();
    line.Replace("\r", "");
    ++rows;
    wxString row;
    wxStringTokenizer words(line, " ", wxTOKEN_RET_DELIMS);
    while (words.HasMoreTokens()) {
      const wxString word = words.GetNextToken();
      if (!row.empty() && GetTextExtent((row + word).Strip(wxString::trailing)).x > width) {
        ++rows;
        row = word;
      } else {
        row += word;
      }
    }
  }
  // A text that ends in a line break has an empty last row, where the caret ends up.
  return std::max(rows, 1);
}

void FittingText::Refit() {
  if (!IsMultiLine()) return;
  const wxSize overhead = Overhead(*this);
  const int width = GetSize().x - overhead.x;
  if (width <= 0) return;
  fittedWidth_ = GetSize().x;
  const int height = WrappedRows(width) * GetCharHeight() + overhead.y;
  if (GetMinSize().y == height) return;
  SetMinSize(wxSize(GetMinSize().x, height));
  // The new height reaches the screen with the next layout of the page that holds the edit,
  // after this size event.
  CallAfter([this] {
    for (wxWindow* holder = GetParent(); holder != nullptr; holder = holder->GetParent()) {
      if (holder->GetSizer() != nullptr) {
        holder->Layout();
        return;
      }
    }
  });
}

void FittingText::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (event.GetSize().x != fittedWidth_) Refit();
}

}  // namespace quorvane
