// The text of a private profile file: its parse and its edits, pure over a byte buffer (no file,
// no clock, no process state), so the profile calls, the tests and a fuzz target share them.
//
// The rules are those the Windows profile calls keep: a line whose first non-blank character is
// "[" opens a section (its name runs to "]" or the line's end); "key=value" is an entry (key and
// value trimmed of blanks and tabs, the first "=" splits); a line starting with ";" is a comment;
// other lines and lines before the first section belong to no entry and are kept as they are.
// Names are compared without regard to ASCII case; the first matching section, and in it the
// first matching key, is the one read and changed. Text is UTF-8; a byte-order mark is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ini {

struct ProfileLine {
  enum class Kind { kOther, kComment, kSection, kEntry };
  Kind kind = Kind::kOther;
  std::size_t begin = 0;  // first byte of the line
  std::size_t end = 0;    // one past its last byte, before the line break
  std::size_t next = 0;   // first byte of the following line (past the line break)
  std::string_view name;  // section name or key, trimmed
  std::string_view value; // an entry's value, trimmed, quotes kept
};

// Every line of `bytes`, in order; the views point into `bytes`.
std::vector<ProfileLine> ParseProfile(std::string_view bytes);

// An entry's value as a read hands it out: surrounding matching quotes (" or ') dropped.
std::string_view Unquoted(std::string_view value);

// The raw (trimmed, still quoted) value of `key` in `section`; nullopt when either is missing.
std::optional<std::string_view> FindValue(const std::vector<ProfileLine>& lines, std::string_view section,
                                          std::string_view key);

// Section names in file order, each once (as first written).
std::vector<std::string_view> SectionNames(const std::vector<ProfileLine>& lines);
// The keys of the first matching section, in file order; empty when the section is missing.
std::vector<std::string_view> KeyNames(const std::vector<ProfileLine>& lines, std::string_view section);

// The text after writing "key=value": the first matching entry is replaced, else the entry is added
// after the section's last non-blank line, else the section is appended at the end with it. Every
// other byte stays as it was; new lines end like the file's first line ("\r\n" for a new file).
std::string WithEntry(std::string_view bytes, std::string_view section, std::string_view key,
                      std::string_view value);
// The text without the first matching entry's line (unchanged when there is none).
std::string WithoutEntry(std::string_view bytes, std::string_view section, std::string_view key);
// The text without the first matching section: its header and every line up to the next section.
std::string WithoutSection(std::string_view bytes, std::string_view section);

}  // namespace platform::ini
