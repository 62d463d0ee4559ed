// The firmware dispatcher's side of a download: announced before the library is told anything,
// as device event 110 with value 5 (front ends receive UI event 110). Defined with the firmware
// dispatcher, which is created when there is none.
#pragma once

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

void NotifyDownloadStarting();

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
