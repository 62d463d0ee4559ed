/*
 * Keeps the number of the latest failure in one atomic shared by all threads of the process, and
 * turns numbers into fixed texts.
 */
#include "phy/kalvex_errno.h"

#include <atomic>
#include <iterator>

namespace {

// A text's position is its error number, so the order must stay: index 9 gives "Timeout".
const char* const kErrorTexts[] = {
    "Invalid session ID",
    "No free logical channels",
    "Invalid channel ID",
    "Invalid channel",
    "Channel 0 should have AT preffix",
    "Explicit channel used",
    "Explicit AT command on non default channel",
    "Invalid RX buffer",
    "Session no longer valid",
    "Timeout",
    "Invalid timeout",
    "Invalid COM port",
    "Max sessions reached",
    "Already connected to COM port",
    "Invalid parameter",
    "Buffer full",
    "Max. sockets reached",
    "Invalid socket ID",
    "Socket connect failed",
};

std::atomic<int>& LastError() {
  static std::atomic<int> number{0};
  return number;
}

}  // namespace

void kalvex::SetErrno(int number) { LastError().store(number); }

int KALVEX_errno() { return LastError().load(); }

const char* KALVEX_err_string(int number) {
  // The number comes from the caller, so both ends are checked; with 19 texts, 18 is the last one
  // accepted.
  if (number < 0 || number >= static_cast<int>(std::size(kErrorTexts))) {
    return "Error in last error - memory may be corrupted";
  }
  return kErrorTexts[number];
}
