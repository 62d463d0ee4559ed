/*
 * Keeps the command log in one stdio stream that is both written and read back. Open replaces an
 * earlier stream, Write flushes after each text, and LastLine rereads the file from its start and
 * then returns to its end. While no stream is open, writing does nothing and the last line is
 * empty.
 */
#include "modem_cmd/src/command_log.h"

#include <cerrno>
#include <sstream>

#include "platform/fs/output_file.h"

namespace quorvanecmd {

CommandLog::~CommandLog() { Close(); }

std::string CommandLog::Open(const std::filesystem::path& file) {
  Close();
  std::string why;
  file_ = platform::fs::CreateOutputFile(file, platform::fs::OutputAccess::kReadWrite, &why);
  return file_ != nullptr ? std::string() : why;
}

void CommandLog::Write(std::string_view text) {
  if (file_ == nullptr) {
    return;
  }
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

void CommandLog::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

std::string CommandLog::LastLine() {
  // A stream opened for both directions needs a flush or a seek between writing and reading; a
  // failure of either gives an empty line.
  if (file_ == nullptr || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    return {};
  }
  std::string content;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
    content.append(buffer, got);
  }
  std::fseek(file_, 0, SEEK_END);  // later writes go on at the end
  std::istringstream in(content);
  std::string last;
  // A final line break starts no further line: "a\r\nb\r\n" ends on "b\r", and the carriage return
  // is removed below.
  for (std::string line; std::getline(in, line);) {
    last = line;
  }
  if (!last.empty() && last.back() == '\r') {
    last.pop_back();
  }
  return last;
}

// Looks for the wording that MbimCommandModule::PrintCommandResult logs on success, so the two
// must change together.
bool LastLineReportsSuccess(std::string_view lastLine) {
  return lastLine.find("completed successfully") != std::string_view::npos;
}

}  // namespace quorvanecmd
