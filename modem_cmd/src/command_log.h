// CMDlog.txt: the command log, created empty at every start, and the check of its last line
// that tells whether the command went through.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvanecmd {

class CommandLog {
 public:
  CommandLog() = default;
  ~CommandLog();
  CommandLog(const CommandLog&) = delete;
  CommandLog& operator=(const CommandLog&) = delete;

  // Creates (or empties) the file; false when it cannot be written, and the log writes nothing.
  bool Open(const std::filesystem::path& file);
  // Each text goes to the file at once, so the log shows what happened even if the run ends.
  void Write(std::string_view text);
  void Close();
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
};

// The log's last line (without its line break), as a line-by-line read ends on it; empty when
// the file is empty or cannot be read.
std::string LastLineOf(const std::filesystem::path& file);

// What the last line says of the run's command.
bool LastLineReportsSuccess(std::string_view lastLine);

}  // namespace quorvanecmd
