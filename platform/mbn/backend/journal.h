// The modem's journal: one line per command it received, appended to a file that several
// processes share (each append holds an exclusive flock), so tests, other processes and the
// download-library stand-in can see what the modem was told. Columns, TAB-separated:
//   pid  interface-id  operation  service-id or "-"  cid or "-"  payload hex or "-"
// Operations are the API's names (SetCommand, QueryCommand, OpenCommandSession, ...,
// SetVendorSpecific, Connect, SmsSendPdu, ...) and the modem's own InterfaceRemoval and
// InterfaceArrival.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/mbn/api/types.h"

namespace mbn::backend {

struct JournalEntry {
  long pid = 0;
  std::string interfaceId;
  std::string operation;
  std::string service;  // "-" when none
  std::optional<ULONG> cid;
  std::string payloadHex;  // "-" when none, "" for an empty payload
};

std::string FormatJournalLine(const JournalEntry& entry);
std::optional<JournalEntry> ParseJournalLine(const std::string& line);

std::string HexOf(const Bytes& bytes);

class Journal {
 public:
  explicit Journal(std::filesystem::path file) : file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }

  // Creates the folder when missing. A journal that cannot be written is skipped silently:
  // the modem still answers, as a device would.
  void Append(const JournalEntry& entry) const;

 private:
  std::filesystem::path file_;
};

// Every entry of the file that parses, in order.
std::vector<JournalEntry> ReadJournal(const std::filesystem::path& file);

}  // namespace mbn::backend
