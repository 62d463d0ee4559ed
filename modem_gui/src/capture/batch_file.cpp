#include "modem_gui/src/capture/batch_file.h"

#include <fstream>

#include "modem_gui/src/log/page_functions.h"
#include "platform/fs/paths.h"

namespace quorvane {

bool WriteBatchFile(const std::u16string& path, const std::vector<std::u16string>& lines) {
  std::ofstream file(platform::fs::ToNativePath(path), std::ios::binary | std::ios::trunc);
  if (!file) return false;
  for (const std::u16string& line : lines) file << NarrowLowByte(line) << "\r\n";
  file.close();
  return !file.fail();
}

}  // namespace quorvane
