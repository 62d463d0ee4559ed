// The overall percentage of a download from the library's per-item percentages. Each item
// weighs its number of progress bars; an item's first report only sets its share. Set by the
// update thread, fed from the library's callback thread: every member is under one lock.
#pragma once

#include <mutex>
#include <optional>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

class ProgressMeter {
 public:
  void SetTotalWeight(int totalWeight);
  // The progress bars of the item being downloaded; nullopt when no item is.
  void SetCurrentItem(std::optional<int> progressBars);
  // The overall percentage (0 to 100) after a report of the current item's percentage
  // (decimal text, taken as 0 to 100 whatever it says); nullopt, nothing changed, when no item
  // is being downloaded.
  std::optional<int> OnProgress(const char* progressText);

 private:
  std::mutex m_Lock;
  int m_TotalPercent = 0;  // never beyond 100
  int m_ItemPercent = 0;  // not reset between items
  int m_TotalWeight = 0;
  std::optional<int> m_CurrentItemBars;
};

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
