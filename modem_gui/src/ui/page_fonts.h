// The dialogs' font and the fonts the pages make from it. A font's logical height is negative: a
// character height in pixels, so a height change of +2 makes the font two pixels smaller. The
// toolkit draws controls in whole points, so a changed height becomes the nearest whole point
// (at 9 points: +2 gives 8, -2 gives 11, -6 gives 14).
#pragma once

#include <wx/font.h>

namespace quorvane {

// "MS Shell Dlg" at 9 points, the font every dialog of the program is laid out in.
wxFont DialogFont();

// `base` with its logical height changed by `heightChange` pixels, to the nearest whole point, and
// the given weight; the face stays.
wxFont FontWithHeightChange(const wxFont& base, int heightChange, int weight);

// The pages' fonts: A (+2) and B (-2) at normal weight, C (-6) at weight 600.
inline constexpr int kFontAHeightChange = 2;
inline constexpr int kFontBHeightChange = -2;
inline constexpr int kFontCHeightChange = -6;
inline constexpr int kFontCWeight = 600;

}  // namespace quorvane
