/*
 * Carries messages over a socket as text lines: fields are escaped, joined by tabs and ended by a
 * newline. Escaping comes before joining, and splitting before unescaping, so separators inside a
 * field never break the framing. On the receiving side, LineReader gathers bytes in buffer_ until
 * a whole line is there, then splits it.
 */
#include "platform/service/line_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace platform::service {
namespace {

std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // The percent sign is escaped too, or decoding would be ambiguous. A tab (byte 9) becomes %09:
    // high digit 0, low digit 9.
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign with fewer than two characters after it is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      line += '\t';
    }
    line += Escape(fields[i]);
  }
  return line;
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // An empty line still gives one empty field, so the result always has an element 0.
    fields.push_back(Unescape(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
    if (tab == std::string_view::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

bool WriteFields(int fd, const std::vector<std::string>& fields) {
  const std::string line = JoinFields(fields) + "\n";
  std::size_t written = 0;
  // send may accept only part of the line, so the loop resumes from the first unsent byte.
  while (written < line.size()) {
    // MSG_NOSIGNAL: a peer that is gone is a failed write, not a SIGPIPE.
    const ssize_t n = send(fd, line.data() + written, line.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::vector<std::string>> LineReader::Read(int timeoutMs) {
  timedOut_ = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Looked at before the deadline, so a line already buffered is returned even with a timeout of
    // 0; bytes after its newline stay for the next call.
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return SplitFields(line);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (timeoutMs >= 0 && left <= 0) {
      // Tells a timeout apart from a closed or failed descriptor, which also returns nullopt.
      timedOut_ = true;
      return std::nullopt;
    }
    pollfd entry{fd_, POLLIN, 0};
    const int ready = poll(&entry, 1, timeoutMs < 0 ? -1 : static_cast<int>(left));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return std::nullopt;
    }
    if (ready == 0) {
      continue;  // the deadline check above ends the wait
    }
    char chunk[512];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the peer closed its end; an unfinished line is not returned.
    if (n <= 0) {
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string Number(DWORD value) { return std::to_string(value); }

// Text that does not start with a number gives 0.
DWORD ParseNumber(const std::string& text) { return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10)); }

}  // namespace platform::service
