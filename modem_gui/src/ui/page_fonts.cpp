#include "modem_gui/src/ui/page_fonts.h"

#include <wx/display.h>

#include <cmath>

namespace quorvane {

namespace {

constexpr double kPointsPerInch = 72.0;

}  // namespace

wxFont DialogFont() {
  return wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "MS Shell Dlg");
}

wxFont FontWithHeightChange(const wxFont& base, int heightChange, int weight) {
  // A height in logical pixels at the toolkit's standard resolution (9 points are 12 pixels).
  const double pointsPerPixel = kPointsPerInch / wxDisplay::GetStdPPIValue();
  wxFont font = base;
  // The toolkit draws a control's text in whole points: a fractional size would be measured at
  // one size and drawn at another, so the nearest whole point it is.
  font.SetPointSize(static_cast<int>(std::lround(base.GetFractionalPointSize() - heightChange * pointsPerPixel)));
  font.SetNumericWeight(weight);
  return font;
}

}  // namespace quorvane
