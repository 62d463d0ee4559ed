// The state the pages share for the process's life. Nothing in the program sets the AT port or
// its ready flag, so both stay 0 unless a caller (a test) sets them.
#pragma once

namespace quorvane {

struct PublicData {
  int atPort = 0;
  int atPortReady = 0;
};

}  // namespace quorvane
