#include "ProgressMeter.h"

#include <algorithm>
#include <cmath>

#include "Mendrake/CTString.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

constexpr int kMaxPercent = 100;

}  // namespace

void ProgressMeter::SetTotalWeight(int totalWeight) {
  std::lock_guard lock(m_Lock);
  m_TotalWeight = totalWeight;
}

void ProgressMeter::SetCurrentItem(std::optional<int> progressBars) {
  std::lock_guard lock(m_Lock);
  m_CurrentItemBars = progressBars;
}

std::optional<int> ProgressMeter::OnProgress(const char* progressText) {
  // The library's text is outside input: a percentage beyond 0..100 counts as its nearest
  // bound before any arithmetic, so no product or sum below can overflow.
  const int percent = std::clamp(CTString(progressText != nullptr ? progressText : "").ToInt(), 0, kMaxPercent);
  std::lock_guard lock(m_Lock);
  if (!m_CurrentItemBars || m_TotalWeight <= 0) return std::nullopt;
  const int bars = std::clamp(*m_CurrentItemBars, 0, m_TotalWeight);
  // The share in float after a double division; the item's value in float, rounded in double.
  const float share = static_cast<float>(bars * 100.0 / m_TotalWeight);
  const int value = static_cast<int>(std::floor(static_cast<double>(share * static_cast<float>(percent) / 100.0f) + 0.5));
  int step = 0;
  if (value != m_ItemPercent) {
    step = value - m_ItemPercent;
    m_ItemPercent = value;
  }
  if (step > 0) m_TotalPercent = std::min(m_TotalPercent + step, kMaxPercent);
  return m_TotalPercent;
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
