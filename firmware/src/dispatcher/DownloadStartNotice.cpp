#include "Varnholt/DownloadStartNotice.h"

#include "Varnholt/CFirmwareDispatch.h"
#include "api/module_state.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

// Front ends learn that the modem is being written before the download library is told anything.
void NotifyDownloadStarting() {
  constexpr int kDownloadStarting = 5;
  Interfaces::Varnholt::module_state::EnsureDispatcher()->ErrorNotify(eDownloadStarted, kDownloadStarting);
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
