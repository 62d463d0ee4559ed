// A process killed while it owned a session or was attached to one never ran its unload: its
// receive and transmit threads and its port went with it, but the shared records still name it.
#include <cstring>

#include "phy/phy_session.h"
#include "segment/kalvex_common.h"
#include "segment/shared_access.h"
#include "trace/trace.h"
#include "transport/tp_session.h"

namespace kalvex {
namespace {

constexpr const char* kGroup = "phy_conf";

}  // namespace

void ReleaseDeadClients(shared_segment& segment, std::uint32_t deadBits) {
  for (std::uint32_t s = 0; s < kSessions; ++s) {
    ph_session_record& record = segment.phSessions[s];
    tp_session_record& tp = segment.tp_session[s];
    if (LoadShared(record.in_use) != 0 && (LoadShared(record.owner) & deadBits) != 0) {
      KALVEX_trace(KALVEX_TRACE_WARN, kGroup, "SessionOpen, owner of session %u ended without closing it, session %s freed",
                   s, record.name);
      TransportSessionRelease(tp);
      FreeReceiveResources(record);
      std::memset(&record.rx_thread, 0, sizeof record.rx_thread);
      ClearRecord(record);
      continue;
    }
    ClearSharedBits(record.attach_mask, deadBits);
    ReleaseChannelsOf(tp, deadBits);
  }
}

}  // namespace kalvex
