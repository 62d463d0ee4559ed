// The program's icon (icon 148): the window's, and the about box's.
#pragma once

#include <wx/icon.h>

namespace quorvane {

inline constexpr int kAppIconSize = 32;

wxIcon AppIcon();

}  // namespace quorvane
