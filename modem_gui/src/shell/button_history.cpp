#include "modem_gui/src/shell/button_history.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

namespace quorvane {

ButtonHistory::ButtonHistory(std::filesystem::path file, Clock clock) : file_(std::move(file)), clock_(std::move(clock)) {
  std::ifstream existing(file_);
  std::string line;
  while (std::getline(existing, line)) ++count_;
}

void ButtonHistory::WriteLine(const std::string& text) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock_());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const bool restart = count_ >= kHistoryEntryLimit;
  std::FILE* file = std::fopen(file_.c_str(), restart ? "w" : "a");
  if (file == nullptr) {
    std::fprintf(stderr, "Can't open file %s,error=%u\n", file_.c_str(), static_cast<unsigned>(errno));
    return;
  }
  if (restart) count_ = 0;
  std::fprintf(file, "%s   %s\n", stamp, text.c_str());
  std::fclose(file);
  ++count_;
}

}  // namespace quorvane
