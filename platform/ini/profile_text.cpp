/*
 * Finds and edits entries by byte offsets instead of rebuilding the file from a parsed model.
 * ParseProfile cuts the buffer into classified lines, FindSection and FindEntry pick line indexes,
 * and the edits splice the original bytes at those lines' offsets, which is how untouched text
 * survives exactly. Lines hold views into the buffer, so the buffer must outlive them and stay
 * unchanged. Edits return a new string, equal to the input when there is nothing to delete, and
 * the write call compares the two to skip needless writes.
 */
#include "platform/ini/profile_text.h"

#include "platform/text/ascii_case.h"

namespace platform::ini {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The result is a view into `text`; a text of blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The order of the tests decides the kind: "; a=b" is a comment and "[a=b]" a section, because "="
// is looked for last.
ProfileLine Classify(std::string_view bytes, std::size_t begin, std::size_t end, std::size_t next) {
  ProfileLine line;
  line.begin = begin;
  line.end = end;
  line.next = next;
  const std::string_view content = Trimmed(bytes.substr(begin, end - begin));
  if (content.empty()) {
    return line;
  }
  if (content.front() == ';') {
    line.kind = ProfileLine::Kind::kComment;
  } else if (content.front() == '[') {
    line.kind = ProfileLine::Kind::kSection;
    const std::string_view inside = content.substr(1);
    // Without a "]" find gives npos and substr takes the rest, so "[Main" and "[ Main ] x" both
    // name "Main".
    line.name = Trimmed(inside.substr(0, inside.find(']')));
  } else if (const std::size_t equals = content.find('='); equals != std::string_view::npos) {
    line.kind = ProfileLine::Kind::kEntry;
    line.name = Trimmed(content.substr(0, equals));
    // Splitting at the first "=" lets values hold more of them: "a=b=c" is key "a" with value
    // "b=c".
    line.value = Trimmed(content.substr(equals + 1));
  }
  return line;
}

// The lines of the first matching section: [first, last) indexes into `lines`, the header excluded.
struct SectionRange {
  std::size_t header = 0;
  std::size_t first = 0;
  std::size_t last = 0;
};

std::optional<SectionRange> FindSection(const std::vector<ProfileLine>& lines, std::string_view section) {
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (lines[index].kind != ProfileLine::Kind::kSection || !text::EqualsNoCaseAscii(lines[index].name, section)) {
      continue;
    }
    // The range starts empty and grows to the next header of whatever name, so a second section of
    // the same name is not merged in.
    SectionRange range{index, index + 1, index + 1};
    while (range.last < lines.size() && lines[range.last].kind != ProfileLine::Kind::kSection) {
      ++range.last;
    }
    return range;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindEntry(const std::vector<ProfileLine>& lines, const SectionRange& range,
                                     std::string_view key) {
  for (std::size_t index = range.first; index < range.last; ++index) {
    if (lines[index].kind == ProfileLine::Kind::kEntry && text::EqualsNoCaseAscii(lines[index].name, key)) {
      return index;
    }
  }
  return std::nullopt;
}

// The file's own line break, so added lines match the lines around them.
std::string_view LineBreakOf(std::string_view bytes) {
  const std::size_t newline = bytes.find('\n');
  if (newline == std::string_view::npos) {
    return "\r\n";
  }
  // The check for newline > 0 keeps the index in range when the text starts with "\n".
  return newline > 0 && bytes[newline - 1] == '\r' ? "\r\n" : "\n";
}

// Replaces the bytes [from, to); needs from <= to <= bytes.size(). Equal offsets make it a pure
// insertion.
std::string Spliced(std::string_view bytes, std::size_t from, std::size_t to, std::string_view replacement) {
  std::string result;
  result.reserve(bytes.size() - (to - from) + replacement.size());
  result.append(bytes.substr(0, from));
  result.append(replacement);
  result.append(bytes.substr(to));
  return result;
}

}  // namespace

std::vector<ProfileLine> ParseProfile(std::string_view bytes) {
  std::vector<ProfileLine> lines;
  // The mark is skipped, or a "[" right after it would not be the line's first character and that
  // section would be missed. Offsets still count from the start of `bytes`, so splices keep the
  // mark.
  std::size_t begin = bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (begin < bytes.size()) {
    const std::size_t newline = bytes.find('\n', begin);
    const std::size_t next = newline == std::string_view::npos ? bytes.size() : newline + 1;
    std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
    // For "a=b\r\n" the newline is at 4, so next is 5 and end moves back from 4 to 3, leaving the
    // "\r" out of the value.
    if (end > begin && bytes[end - 1] == '\r') {
      --end;
    }
    lines.push_back(Classify(bytes, begin, end, next));
    begin = next;
  }
  return lines;
}

std::string_view Unquoted(std::string_view value) {
  // The size check keeps a lone quote from matching itself as both ends. One pair is dropped, so
  // quotes inside it stay.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::optional<std::string_view> FindValue(const std::vector<ProfileLine>& lines, std::string_view section,
                                          std::string_view key) {
  const std::optional<SectionRange> range = FindSection(lines, section);
  if (!range) {
    return std::nullopt;
  }
  const std::optional<std::size_t> entry = FindEntry(lines, *range, key);
  if (!entry) {
    return std::nullopt;
  }
  // An entry written as "key=" gives an empty view, not nullopt, so a read answers the empty value
  // and not the caller's default.
  return lines[*entry].value;
}

std::vector<std::string_view> SectionNames(const std::vector<ProfileLine>& lines) {
  std::vector<std::string_view> names;
  for (const ProfileLine& line : lines) {
    if (line.kind != ProfileLine::Kind::kSection) {
      continue;
    }
    bool seen = false;
    // Compares with the names kept so far, so [Main] followed by [MAIN] lists just "Main".
    for (const std::string_view name : names) {
      seen = seen || text::EqualsNoCaseAscii(name, line.name);
    }
    if (!seen) {
      names.push_back(line.name);
    }
  }
  return names;
}

// Unlike section names, repeated keys are listed each time they occur.
std::vector<std::string_view> KeyNames(const std::vector<ProfileLine>& lines, std::string_view section) {
  std::vector<std::string_view> keys;
  if (const std::optional<SectionRange> range = FindSection(lines, section)) {
    for (std::size_t index = range->first; index < range->last; ++index) {
      if (lines[index].kind == ProfileLine::Kind::kEntry) {
        keys.push_back(lines[index].name);
      }
    }
  }
  return keys;
}

std::string WithEntry(std::string_view bytes, std::string_view section, std::string_view key,
                      std::string_view value) {
  const std::vector<ProfileLine> lines = ParseProfile(bytes);
  const std::string_view lineBreak = LineBreakOf(bytes);
  const std::string entry = std::string(key) + "=" + std::string(value);
  const std::optional<SectionRange> range = FindSection(lines, section);
  if (!range) {
    std::string added;
    // A last line without a break must be ended first, or the new header would be joined to it.
    if (!bytes.empty() && bytes.back() != '\n') {
      added += lineBreak;
    }
    added += "[" + std::string(section) + "]" + std::string(lineBreak) + entry + std::string(lineBreak);
    return std::string(bytes) + added;
  }
  if (const std::optional<std::size_t> found = FindEntry(lines, *range, key)) {
    // Stops at end, not next, so the line keeps its own break. The whole line is rewritten: "  Key
    // = 1" becomes "key=2" when the caller passes "key" and "2".
    return Spliced(bytes, lines[*found].begin, lines[*found].end, entry);
  }
  // After the section's last non-blank line, so blank lines that part it from the next stay there.
  std::size_t after = range->header;
  // Comments count as non-blank here. In "[A]\nx=1\n\n[B]\n" the anchor is x=1, so y=2 goes in at
  // offset 8, before the blank line; a section without lines keeps its header as anchor.
  for (std::size_t index = range->first; index < range->last; ++index) {
    if (!Trimmed(bytes.substr(lines[index].begin, lines[index].end - lines[index].begin)).empty()) {
      after = index;
    }
  }
  const ProfileLine& anchor = lines[after];
  const bool anchorHasBreak = anchor.next > anchor.end;
  // An anchor that ends the text without a break needs one before the entry: "[A]" becomes
  // "[A]\r\nx=1\r\n".
  const std::string inserted =
      anchorHasBreak ? entry + std::string(lineBreak) : std::string(lineBreak) + entry + std::string(lineBreak);
  return Spliced(bytes, anchor.next, anchor.next, inserted);
}

std::string WithoutEntry(std::string_view bytes, std::string_view section, std::string_view key) {
  const std::vector<ProfileLine> lines = ParseProfile(bytes);
  const std::optional<SectionRange> range = FindSection(lines, section);
  if (!range) {
    return std::string(bytes);
  }
  const std::optional<std::size_t> found = FindEntry(lines, *range, key);
  if (!found) {
    return std::string(bytes);
  }
  // Cutting to next takes the line break too, so no blank line is left behind. A later duplicate
  // of the key stays and is then the one found.
  return Spliced(bytes, lines[*found].begin, lines[*found].next, "");
}

std::string WithoutSection(std::string_view bytes, std::string_view section) {
  const std::vector<ProfileLine> lines = ParseProfile(bytes);
  const std::optional<SectionRange> range = FindSection(lines, section);
  if (!range) {
    return std::string(bytes);
  }
  const std::size_t from = lines[range->header].begin;
  // Blank lines and comments just above the next header belong to this section and go with it.
  // Removing A from "[A]\nx=1\n[B]\n" cuts bytes 0 to 8 and leaves "[B]\n"; the last section is
  // cut to the end of the text.
  const std::size_t to = range->last < lines.size() ? lines[range->last].begin : bytes.size();
  return Spliced(bytes, from, to, "");
}

}  // namespace platform::ini
