#include "modem_cmd/src/command_log.h"

#include <fstream>

namespace quorvanecmd {

CommandLog::~CommandLog() { Close(); }

bool CommandLog::Open(const std::filesystem::path& file) {
  Close();
  file_ = std::fopen(file.c_str(), "w+");
  return file_ != nullptr;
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

std::string LastLineOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    last = line;
  }
  if (!last.empty() && last.back() == '\r') {
    last.pop_back();
  }
  return last;
}

bool LastLineReportsSuccess(std::string_view lastLine) {
  return lastLine.find("completed successfully") != std::string_view::npos;
}

}  // namespace quorvanecmd
