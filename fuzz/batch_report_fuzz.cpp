// The batch runner's error output, with whatever the batch's commands wrote into it: the page
// finds the report of its packaging line in it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modem_gui/src/capture/batch_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t line = data[0];
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto report = quorvane::FindBatchLineReport(output, line);
  if (report && (report->what.size() > output.size() || report->output.size() > 512)) __builtin_trap();
  return 0;
}
