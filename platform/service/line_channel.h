// Lines of tab-separated fields over a socket: the manager's requests and the control channels.
// Fields escape "%", tab, CR and LF as %XX, so any text travels in one field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform::service {

std::string JoinFields(const std::vector<std::string>& fields);
std::vector<std::string> SplitFields(std::string_view line);

// Writes the fields as one line; false when the peer is gone.
bool WriteFields(int fd, const std::vector<std::string>& fields);

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line's fields; nullopt at the end of the stream or when `timeoutMs` passed
  // (timedOut() tells which).
  std::optional<std::vector<std::string>> Read(int timeoutMs);
  bool timedOut() const { return timedOut_; }

 private:
  int fd_;
  std::string buffer_;
  bool timedOut_ = false;
};

// Decimal fields.
std::string Number(DWORD value);
DWORD ParseNumber(const std::string& text);

}  // namespace platform::service
