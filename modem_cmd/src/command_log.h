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

  // Creates (or empties) the file, never through a link; when it cannot be written, why (and the
  // log writes nothing); empty on success.
  std::string Open(const std::filesystem::path& file);
  // Each text goes to the file at once, so the log shows what happened even if the run ends.
  void Write(std::string_view text);
  void Close();
  bool isOpen() const { return file_ != nullptr; }
  // The log's last line (without its line break), as a line-by-line read ends on it, read back
  // from the file this log wrote (never from whatever the name leads to by now); empty when the
  // log is not open or empty.
  std::string LastLine();

 private:
  std::FILE* file_ = nullptr;
};

// What the last line says of the run's command.
bool LastLineReportsSuccess(std::string_view lastLine);

}  // namespace quorvanecmd
