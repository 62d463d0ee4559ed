#include "modem_gui/src/tools/dobrisk_log.h"

#include <fstream>
#include <iterator>

#include "platform/fs/paths.h"

namespace quorvane {

bool ReadDobriskLog(const std::u16string& folder, std::string* log) {
  std::ifstream file(platform::fs::ToNativePath(folder + u"\\log.txt"), std::ios::binary);
  if (!file) return false;
  log->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

bool LogHoldsOk(const std::string& log) { return log.find("< OK") != std::string::npos; }

}  // namespace quorvane
