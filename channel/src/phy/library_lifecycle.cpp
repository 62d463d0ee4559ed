/*
 * Joins the process to the shared section, then scans for plug-ins and sets the trace hooks;
 * unloading undoes this.
 */
#include "phy/library_lifecycle.h"

#include <unistd.h>

#include <string>

#include "phy/phy_session.h"
#include "phy/transport_table.h"
#include "segment/kalvex_common.h"
#include "trace/trace.h"

std::int32_t kalvex_library_load() {
  if (kalvex_common_init(kalvex::ReleaseDeadClients) != 0) return -1;
  char cwd[1024] = {};
  if (getcwd(cwd, sizeof cwd) != nullptr) kalvex::ScanPlugins(cwd, "*.dll");
  kalvex_trace_set_session_hooks(kalvex::StartSessionTrace, kalvex::StopSessionTrace);
  return 0;
}

void kalvex_library_unload() {
  // Sessions go first: closing their ports needs both the transport table and the attached
  // section.
  kalvex::CloseAllPhysicalSessions();
  kalvex::ResetTransportTable();
  kalvex_trace_set_session_hooks(nullptr, nullptr);
  kalvex_common_finish();
}
