// The program's icon (icon 148): the window's, and the about box's.
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/icon.h>

#include <functional>

namespace quorvane {

inline constexpr int kAppIconSize = 32;

wxIcon AppIcon();

// The program's icons are drawn rather than shipped as files: `draw` paints one of `size` pixels
// square on white, with the program's blue as brush and no pen.
wxBitmap DrawnIcon(int size, const std::function<void(wxDC&)>& draw);
// The program's blue.
wxColour IconBlue();

}  // namespace quorvane
