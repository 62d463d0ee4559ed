/*
 * Turns journal entries into lines of six tab-separated columns and back, and stores them in a
 * file. Append formats an entry and writes it at the end under an exclusive lock; ReadJournal
 * loads the text and keeps the lines that parse. Formatter and parser must agree on the column
 * order.
 */
#include "platform/mbn/backend/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>
#include <system_error>

#include "platform/fs/input_file.h"

namespace mbn::backend {

std::string HexOf(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (BYTE b : bytes) {
    // High half first: 0x3A gives "3" and then "A".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

std::string FormatJournalLine(const JournalEntry& e) {
  std::ostringstream line;
  // Text is written without escaping, so no field may contain a tab or a line break.
  line << e.pid << '\t' << e.interfaceId << '\t' << e.operation << '\t' << (e.service.empty() ? "-" : e.service)
       << '\t';
  if (e.cid) {
    line << *e.cid;
  } else {
    line << '-';
  }
  line << '\t' << e.payloadHex << '\n';
  return line.str();
}

std::optional<JournalEntry> ParseJournalLine(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // getline yields nothing after a final tab, so an empty payload would leave five fields; this
  // adds the sixth.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  if (fields.size() != 6) return std::nullopt;
  JournalEntry e;
  try {
    e.pid = std::stol(fields[0]);
    if (fields[4] != "-") e.cid = static_cast<ULONG>(std::stoul(fields[4]));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  e.interfaceId = fields[1];
  e.operation = fields[2];
  // The "-" is kept as it stands, so an entry written with an empty service reads back as "-".
  e.service = fields[3];
  e.payloadHex = fields[5];
  return e;
}

void Journal::Append(const JournalEntry& entry) const {
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = FormatJournalLine(entry);
  if (::flock(fd, LOCK_EX) == 0) {
    std::size_t written = 0;
    // A write may take only part of the line; the lock keeps the pieces together.
    while (written < line.size()) {
      const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
}

std::vector<JournalEntry> ReadJournal(const std::filesystem::path& file) {
  std::vector<JournalEntry> entries;
  std::string text;
  if (platform::fs::ReadInputFile(file, text) != 0) return entries;  // none yet, or no journal to read
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (auto entry = ParseJournalLine(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace mbn::backend
