#include "failure_reason.h"

#include <utility>

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

// One per thread: a front end asks on the thread that made the call.
thread_local std::string t_reason;

}  // namespace

void TellFailureReason(std::string reason) {
  if (t_reason.empty()) t_reason = std::move(reason);
}

void ClearFailureReason() { t_reason.clear(); }

const std::string& FailureReason() { return t_reason; }

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
