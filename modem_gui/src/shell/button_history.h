// btnHistoryLog.txt: one line per button press that matters, "%Y%m%d-%H%M%S", three blanks and
// the caller's text; after 1,000 entries the file starts again.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace quorvane {

inline constexpr int kHistoryEntryLimit = 1000;

class ButtonHistory {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Counts the lines of an existing file.
  ButtonHistory(std::filesystem::path file, Clock clock);

  void WriteLine(const std::string& text);
  int count() const { return count_; }

 private:
  std::filesystem::path file_;
  Clock clock_;
  int count_ = 0;
};

}  // namespace quorvane
