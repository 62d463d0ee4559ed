#include "modem_gui/src/tools/dobrisk_log.h"

#include "platform/fs/output_file.h"
#include "platform/fs/paths.h"

namespace quorvane {

bool ReadDobriskLog(const std::u16string& folder, std::string* log) {
  // The folder may be shared: a log.txt another user made (holding "< OK"), linked or turned
  // into a FIFO is no account of our run.
  return platform::fs::ReadBackOutputFile(platform::fs::ToNativePath(folder + u"\\log.txt"), *log) == 0;
}

bool LogHoldsOk(const std::string& log) { return log.find("< OK") != std::string::npos; }

}  // namespace quorvane
