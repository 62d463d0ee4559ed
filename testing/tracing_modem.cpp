/*
 * Writes a scenario.json that describes one modem interface, with the requested block size and
 * block count spliced into its trace settings.
 */
#include "testing/tracing_modem.h"

#include <fstream>

namespace korvo::testing {

void WriteTracingModemScenario(const std::filesystem::path& root, int blockBytes, int blocks) {
  const std::filesystem::path folder = root / "dev" / "mbn";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of this statement, so the text is flushed before the
  // function returns.
  std::ofstream(folder / "scenario.json") << R"({"interfaces": [{
      "id": "{AAAAAAAA-0000-0000-0000-000000000001}",
      "caps": {"device_id": "356938035643809", "manufacturer": "Korvo", "model": "KM7360", "firmware_info": "7.1.2"},
      "ready_state": 1,
      "trace": {"block_bytes": )" << blockBytes << R"(, "interval_ms": 1, "total": )" << blocks << R"(},
      "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", "set": {"1": {}}},
                   {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"1": {}}}]}]})";
}

}  // namespace korvo::testing
