// Where the battery-level warning appears. The popup shows two resource texts for the time
// configured in the registry, then closes; each popup has its own timer, which has ended
// before the next popup can be shown.
#pragma once

#include <string>

#include "Mendrake/Mendrake_export.h"

class MENDRAKE_EXPORT IBatteryWarningPresenter {
 public:
  virtual ~IBatteryWarningPresenter() = default;
  // Shows the popup with its two lines; returns at once.
  virtual void Show(const std::u16string& firstLine, const std::u16string& secondLine, int showCommand) = 0;
  // Takes the popup down.
  virtual void Close() = 0;
};

// The presenter of a process without a desktop: the texts go to standard error and the debug
// log when shown, and the close is logged.
class MENDRAKE_EXPORT CHeadlessBatteryWarning : public IBatteryWarningPresenter {
 public:
  void Show(const std::u16string& firstLine, const std::u16string& secondLine, int showCommand) override;
  void Close() override;
};

// The process's presenter; null restores the headless one. The caller keeps it alive while set.
MENDRAKE_EXPORT void SetBatteryWarningPresenter(IBatteryWarningPresenter* presenter);
