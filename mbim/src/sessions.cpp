/*
 * Marks table entries as opened or as no longer to be reopened, scanning from the front under the
 * shared state lock, so two concurrent opens cannot claim the same free entry.
 */
#include "mbim/src/sessions.h"

namespace tarnwell {

void RecordSession(SessionTable& table, const std::u16string& serviceId) {
  std::lock_guard guard(State().lock);
  for (SessionEntry& entry : table) {
    if (entry.open) continue;
    entry.serviceId = serviceId.substr(0, TARNWELL_TEXT_UNITS - 1);
    entry.open = entry.reopen = true;
    return;
  }
}

void ForgetSession(SessionTable& table, const std::u16string& serviceId) {
  std::lock_guard guard(State().lock);
  for (SessionEntry& entry : table) {
    if (entry.open && entry.serviceId == serviceId) {
      entry.reopen = false;
      return;
    }
  }
}

}  // namespace tarnwell
