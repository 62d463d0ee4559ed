/*
 * Builds the table as one string in two passes, the first measuring the operator names and the
 * second writing the rows.
 */
#include "FirmwareTable.h"

#include <algorithm>

namespace Korvo::Ostrand::Varnholtapp {
namespace {

constexpr int kNumberWidth = 3;
constexpr int kNameMargin = 5;
constexpr int kNameWidthLimit = 50;
constexpr int kVersionWidth = 10;
constexpr int kTagWidth = 15;

// Right-aligned by UTF-16 units, as the column widths count them.
std::string RightAligned(const CTString& text, int width) {
  // Text wider than its column gets no padding and is not cut.
  const int padding = std::max(0, width - text.GetLength());
  return std::string(static_cast<std::size_t>(padding), ' ') + static_cast<std::string>(CTString(text));
}

}  // namespace

std::string FormatFirmwareTable(const std::deque<Interfaces::Varnholt::FIRMWARE_INFORMATION>& list) {
  int longestName = 0;
  for (const auto& entry : list) {
    longestName = std::max(longestName, entry.m_OperatorName.GetLength());
  }
  // A longest name of 12 gives a width of 17; one of 48 is held at 50.
  const int nameWidth = std::min(longestName + kNameMargin, kNameWidthLimit);
  std::string table;
  int number = 1;
  for (const auto& entry : list) {
    // Numbering starts at 1, matching what PickFirmware accepts.
    table += RightAligned(CTString(number++), kNumberWidth);
    table += RightAligned(entry.m_OperatorName, nameWidth);
    table += RightAligned(entry.m_Version, kVersionWidth);
    table += RightAligned(entry.m_VersionTag, kTagWidth);
    table += "\n";
  }
  table += "\n";
  return table;
}

}  // namespace Korvo::Ostrand::Varnholtapp
