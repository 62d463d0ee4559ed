#include "modem_gui/src/shell/button_history.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/fs/input_file.h"
#include "platform/fs/output_file.h"

namespace quorvane {

ButtonHistory::ButtonHistory(std::filesystem::path file, Clock clock) : file_(std::move(file)), clock_(std::move(clock)) {
  // The working folder may be shared: a FIFO under the name would hold the tool at its start, a
  // link would have it count (and then write) another file. Nothing readable counts nothing.
  std::string existing;
  if (const int failure = platform::fs::ReadInputFile(file_, existing, platform::fs::InputLinks::kRefuse);
      failure != 0 && failure != ENOENT) {
    std::fprintf(stderr, "Can't read file %s: %s\n", file_.c_str(), platform::fs::InputFileFailure(failure).c_str());
  }
  std::size_t start = 0;
  for (std::size_t end; (end = existing.find('\n', start)) != std::string::npos; start = end + 1) ++count_;
  if (start < existing.size()) ++count_;  // a last line without its line feed
}

void ButtonHistory::WriteLine(const std::string& text) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock_());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const bool restart = count_ >= kHistoryEntryLimit;
  std::string why;
  std::FILE* file = platform::fs::CreateOutputFile(
      file_, restart ? platform::fs::OutputAccess::kWrite : platform::fs::OutputAccess::kAppend, &why);
  if (file == nullptr) {
    std::fprintf(stderr, "Can't open file %s,error=%u\n", file_.c_str(), static_cast<unsigned>(errno));
    std::fprintf(stderr, "%s: %s\n", file_.c_str(), why.c_str());
    return;
  }
  if (restart) count_ = 0;
  std::fprintf(file, "%s   %s\n", stamp, text.c_str());
  std::fclose(file);
  ++count_;
}

}  // namespace quorvane
