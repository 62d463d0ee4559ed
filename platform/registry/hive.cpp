/*
 * Converts between a tree of registry keys in memory and its text. Serialize and the two record
 * functions write through AppendKeyLine and AppendValue; ReadHiveText turns key lines into
 * CreateKey calls and value lines into SetValue calls on the key last named. Both directions must
 * agree on escaping and on the three value forms, or written text would not read back the same.
 * Keys and values are found by folded name, while the spelling first given is kept for output. A
 * HiveTextPosition carries the reader's state from one call to the next.
 */
#include "platform/registry/hive.h"

#include <charconv>
#include <cstdio>

#include "platform/text/ascii_case.h"
#include "platform/text/codec.h"

namespace platform::registry {
namespace {

constexpr std::string_view kHeader = "korvo registry hive 1";
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegDword = 4;

// Covers the bytes that give a line its structure, line ends among them, so a name cannot break
// its line. The backslash is left out, as it joins the levels of a path.
bool NeedsEscape(unsigned char unit) {
  return unit < 0x20 || unit == 0x7f || unit == '%' || unit == '=' || unit == '[' || unit == ']';
}

void AppendEscaped(std::string& escaped, std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char unit : text::Utf16ToUtf8(text)) {
    // Unsigned, because a negative char from a multi-byte UTF-8 character would pass the "< 0x20"
    // test and index kHex out of range.
    const auto byte = static_cast<unsigned char>(unit);
    if (NeedsEscape(byte)) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += unit;
    }
  }
}

int HexDigit(char unit) {
  if (unit >= '0' && unit <= '9') return unit - '0';
  if (unit >= 'a' && unit <= 'f') return unit - 'a' + 10;
  if (unit >= 'A' && unit <= 'F') return unit - 'A' + 10;
  return -1;
}

// Escapes stand for bytes of UTF-8, not for characters, so all are undone before the one
// conversion: "%3D" gives 3 * 16 + 13 = 61, "=". Nothing is returned when a "%" lacks two hex
// digits after it.
std::optional<std::u16string> Unescape(std::string_view text) {
  if (text.find('%') == std::string_view::npos) {
    return text::Utf8ToUtf16(text);  // most names and texts: nothing to undo
  }
  std::string raw;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      raw += text[i];
      continue;
    }
    if (i + 2 >= text.size()) {
      return std::nullopt;
    }
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    raw += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return text::Utf8ToUtf16(raw);
}

std::vector<BYTE> Utf16Bytes(std::u16string_view text) {
  std::vector<BYTE> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The text of a REG_SZ whose bytes the "sz:" form keeps exactly: terminated once, at the end,
// and valid UTF-16.
std::optional<std::u16string> ExactText(const std::vector<BYTE>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) {
    return std::nullopt;
  }
  std::u16string text;
  // Stops before the last pair of bytes, which is checked as the terminator below. Data of just
  // two zero bytes thus gives an empty text, not a failure.
  for (std::size_t i = 0; i + 2 < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == u'\0') {
      return std::nullopt;
    }
    text += unit;
  }
  if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) {
    return std::nullopt;
  }
  // Text that changes on the way to UTF-8 and back would be stored altered; refusing it here sends
  // the value to the hex form.
  if (text::Utf8ToUtf16(text::Utf16ToUtf8(text)) != text) {
    return std::nullopt;
  }
  return text;
}

// Appends the value's line (without its end of line) to `out`.
void AppendValue(std::string& out, const HiveValue& value) {
  AppendEscaped(out, value.name);
  out += '=';
  // The type alone does not decide the form: a REG_DWORD of another size, or a REG_SZ that
  // ExactText refuses, falls through to hex, which keeps its bytes. Bytes 01 02 00 00 are
  // little-endian for 1 + 2 * 256, so they give "dword:513".
  if (value.type == kRegDword && value.data.size() == 4) {
    const DWORD number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                         (static_cast<DWORD>(value.data[3]) << 24);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out += "dword:";
    out.append(digits, end);
    return;
  }
  if (value.type == kRegSz) {
    if (const std::optional<std::u16string> text = ExactText(value.data)) {
      out += "sz:";
      AppendEscaped(out, *text);
      return;
    }
  }
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out += "hex(" + std::to_string(value.type) + "):";
  for (const BYTE byte : value.data) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
  }
}

void AppendKeyLine(std::string& out, std::u16string_view path) {
  out += '[';
  AppendEscaped(out, path);
  out += "]\n";
}

// The whole text must be one number that fits a DWORD: "12x", "-1" and "4294967296" all fail.
bool ParseDecimal(std::string_view text, DWORD* number) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return !text.empty() && failure == std::errc() && end == text.data() + text.size();
}

std::optional<HiveValue> ParseValue(std::string_view line) {
  // The first "=" ends the name, since AppendEscaped writes one inside a name as "%3D".
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::u16string> name = Unescape(line.substr(0, equals));
  if (!name) {
    return std::nullopt;
  }
  HiveValue value;
  value.name = std::move(*name);
  const std::string_view data = line.substr(equals + 1);
  if (data.starts_with("dword:")) {
    DWORD number = 0;
    if (!ParseDecimal(data.substr(6), &number)) {
      return std::nullopt;
    }
    value.type = kRegDword;
    value.data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
                  static_cast<BYTE>(number >> 24)};
    return value;
  }
  if (data.starts_with("sz:")) {
    std::optional<std::u16string> text = Unescape(data.substr(3));
    if (!text) {
      return std::nullopt;
    }
    value.type = kRegSz;
    value.data = Utf16Bytes(*text);
    return value;
  }
  if (data.starts_with("hex(")) {
    // In "hex(3):0102ff" the close is at 5, so the type is the one character from 4 and the bytes
    // start at 7. No bytes after the colon is valid and gives empty data.
    const std::size_t close = data.find("):");
    if (close == std::string_view::npos || !ParseDecimal(data.substr(4, close - 4), &value.type)) {
      return std::nullopt;
    }
    const std::string_view bytes = data.substr(close + 2);
    if (bytes.size() % 2 != 0) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      const int high = HexDigit(bytes[i]);
      const int low = HexDigit(bytes[i + 1]);
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
      value.data.push_back(static_cast<BYTE>(high * 16 + low));
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded(text);
  text::MakeUpperAscii(folded);
  return folded;
}

// The pointer goes into values_, so adding or clearing values can leave it dangling.
const HiveValue* HiveKey::FindValue(std::u16string_view name) const {
  const auto found = index_.find(FoldCase(name));
  return found == index_.end() ? nullptr : &values_[found->second];
}

bool HiveKey::SetValue(HiveValue value) {
  // The size before the push is the position the new value will take. Values are never removed
  // singly, so stored positions stay right.
  const auto [entry, inserted] = index_.try_emplace(FoldCase(value.name), values_.size());
  if (inserted) {
    values_.push_back(std::move(value));
    return false;
  }
  HiveValue& existing = values_[entry->second];
  existing.type = value.type;
  existing.data = std::move(value.data);
  return true;
}

void HiveKey::ClearValues() {
  values_.clear();
  index_.clear();
}

// The root must exist from the start: Serialize reads the last key without checking for an empty
// map.
Hive::Hive() { keys_.emplace(std::u16string(), HiveKey{}); }

HiveKey* Hive::FindKey(std::u16string_view path) {
  const auto found = keys_.find(FoldCase(path));
  return found == keys_.end() ? nullptr : &found->second;
}

const HiveKey* Hive::FindKey(std::u16string_view path) const {
  const auto found = keys_.find(FoldCase(path));
  return found == keys_.end() ? nullptr : &found->second;
}

// Walks the path from the top: "A\B\C" tries "A", then "A\B", then the whole. An empty path finds
// the root and returns false. The map does not move its entries, so the pointer handed out stays
// valid while other keys are added.
bool Hive::CreateKey(std::u16string_view path, HiveKey** key) {
  bool created = false;
  std::size_t end = 0;
  while (true) {
    end = path.find(u'\\', end);
    const std::u16string_view level = path.substr(0, end);
    auto [entry, inserted] = keys_.try_emplace(FoldCase(level));
    if (inserted) {
      entry->second.path = std::u16string(level);
    }
    // Overwritten at each level, so only the last one, the key itself, decides the result.
    created = inserted;
    if (end == std::u16string_view::npos) {
      *key = &entry->second;
      return created;
    }
    ++end;
  }
}

bool Hive::DeleteTree(std::u16string_view path, bool keepKey) {
  const std::u16string folded = FoldCase(path);
  const auto top = keys_.find(folded);
  if (top == keys_.end()) {
    return false;
  }
  // The keys below share the prefix "<path>\", so they sit together from its lower bound; below the
  // root lie all the others.
  const std::u16string below = folded.empty() ? folded : folded + u'\\';
  // The trailing backslash in the prefix keeps a sibling such as "AB" out when "A" is deleted. It
  // also keeps `top` itself out of the loop, so that iterator is still valid afterwards.
  for (auto entry = keys_.lower_bound(below); entry != keys_.end() && entry->first.starts_with(below);) {
    // With an empty prefix the root matches too and has to be stepped over.
    entry = entry->first.empty() ? std::next(entry) : keys_.erase(entry);
  }
  if (keepKey || folded.empty()) {
    top->second.ClearValues();
  } else {
    keys_.erase(top);
  }
  return true;
}

std::string Hive::Serialize(HiveTextPosition* end) const {
  std::string out(kHeader);
  out += '\n';
  // Folded order puts a parent before its children, because its path is a prefix of theirs.
  // Reading back therefore meets each key line as new, which is why the position below can report
  // nothing redundant.
  for (const auto& [folded, key] : keys_) {
    AppendKeyLine(out, key.path);
    for (const HiveValue& value : key.values()) {
      AppendValue(out, value);
      out += '\n';
    }
  }
  if (end != nullptr) {
    *end = HiveTextPosition{out.size(), 0, true, keys_.rbegin()->second.path};
  }
  return out;
}

std::optional<Hive> Hive::Parse(std::string_view text) {
  Hive hive;
  HiveTextPosition position;
  // Empty text, or a header without its end of line, reads without failure, so headerRead must be
  // checked as well.
  if (!ReadHiveText(hive, position, text) || !position.headerRead) {
    return std::nullopt;
  }
  return hive;
}

bool ReadHiveText(Hive& hive, HiveTextPosition& position, std::string_view text) {
  // The key is found again by path, as position holds no pointer into the hive.
  HiveKey* current = position.currentKey ? hive.FindKey(*position.currentKey) : nullptr;
  while (true) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      return true;  // the rest is not a whole line yet
    }
    // Counted with the line end and any carriage return, so that consumed remains a byte offset
    // into the text.
    const std::size_t length = end + 1;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(length);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!position.headerRead) {
      if (line != kHeader) {
        return false;
      }
      position.headerRead = true;
    } else if (line.empty()) {
      position.redundant += length;
    } else if (line.front() == '[') {
      // Also refuses a lone "[", for which the size minus 2 below would wrap around.
      if (line.back() != ']') {
        return false;
      }
      std::optional<std::u16string> path = Unescape(line.substr(1, line.size() - 2));
      if (!path) {
        return false;
      }
      // The root's line starts every hive written whole: it is not counted.
      if (!hive.CreateKey(*path, &current) && !path->empty()) {
        position.redundant += length;
      }
      position.currentKey = current->path;
    } else {
      std::optional<HiveValue> value = ParseValue(line);
      if (!value || current == nullptr) {
        return false;
      }
      // A name written again keeps the last value, as the later write left it.
      if (current->SetValue(std::move(*value))) {
        // Counts the newer line, though a rewrite drops the older: after "A=dword:1", a line
        // "A=dword:2" adds its own 10 bytes. The total is therefore approximate when the lengths
        // differ.
        position.redundant += length;
      }
    }
    // Reached only by accepted lines, so after a failure consumed ends before the line that was
    // refused.
    position.consumed += length;
  }
}

std::string KeyRecord(std::u16string_view path) {
  std::string record;
  AppendKeyLine(record, path);
  return record;
}

// Names the key every time, so the value lands in it whichever key the text before ended on.
std::string ValueRecord(std::u16string_view keyPath, const HiveValue& value) {
  std::string record = KeyRecord(keyPath);
  AppendValue(record, value);
  record += '\n';
  return record;
}

}  // namespace platform::registry
