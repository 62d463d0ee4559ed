/*
 * Paints square icons in memory at run time. A shared helper prepares the canvas, brush and pen,
 * and a callback draws the shapes, changing the brush where it needs another colour.
 */
#include "modem_gui/src/ui/app_icon.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

namespace quorvane {

wxColour IconBlue() { return wxColour(0, 84, 166); }

wxBitmap DrawnIcon(int size, const std::function<void(wxDC&)>& draw) {
  wxBitmap bitmap(size, size, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(IconBlue()));
  draw(dc);
  // Detaches the bitmap from the DC, so that the drawing is complete and the caller can use it
  // elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// A blue tile with the four bars of a signal meter.
wxIcon AppIcon() {
  const wxBitmap bitmap = DrawnIcon(kAppIconSize, [](wxDC& dc) {
    dc.DrawRoundedRectangle(0, 0, kAppIconSize, kAppIconSize, 6);
    dc.SetBrush(*wxWHITE_BRUSH);
    for (int bar = 0; bar < 4; ++bar) {
      const int height = 6 + bar * 5;
      dc.DrawRectangle(6 + bar * 6, kAppIconSize - 5 - height, 4, height);
    }
  });
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

}  // namespace quorvane
