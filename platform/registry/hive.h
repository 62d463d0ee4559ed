// One registry hive in memory, and its text form on disk.
//
// The text form, one line each, UTF-8:
//   korvo registry hive 1
//   [Software\Korvo\Ostrand]            a key, its path from the hive's root
//   CurrentSIM=dword:0                  a REG_DWORD value, decimal
//   Local AppData=sz:/home/u/AppData    a REG_SZ value: its text without the terminating null
//   Blob=hex(3):0102ff                  any other value: its type and bytes
// Names, paths and texts escape "%", "=", "[", "]" and control characters as %XX.
//
// Changes are appended to the text as records in the same form: a key's line, then the value's
// line. A key named again is the same key, and a value named again replaces the earlier one, so
// the text stays one hive however many records follow. Only whole lines count: a last line without
// its end of line is a record still being written, or one torn by a writer killed mid-way.
#pragma once

#include <map>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform::registry {

struct HiveValue {
  std::u16string name;  // as it was first written
  DWORD type = 0;
  std::vector<BYTE> data;
};

class HiveKey {
 public:
  std::u16string path;  // as it was created, levels joined by "\"; empty for the hive's root

  // Values are found by name ignoring case through an index, so a key of many values costs no
  // more per value to read or change than a key of few.
  const HiveValue* FindValue(std::u16string_view name) const;
  // Replaces the value of the same name (keeping the name as first written) or adds it; true
  // when it replaced one.
  bool SetValue(HiveValue value);
  void ClearValues();
  // In the order they were first written.
  const std::vector<HiveValue>& values() const { return values_; }

 private:
  std::vector<HiveValue> values_;
  std::unordered_map<std::u16string, std::size_t> index_;  // folded name -> position in values_
};

// The comparison key of a path or name: the registry ignores case.
std::u16string FoldCase(std::u16string_view text);

// Where reading a hive's text stopped, so text appended later is read on from there.
struct HiveTextPosition {
  std::size_t consumed = 0;   // bytes of the whole lines read
  std::size_t redundant = 0;  // of those, about how many a rewrite of the hive would drop
  bool headerRead = false;
  std::optional<std::u16string> currentKey;  // the key later value lines belong to
};

class Hive {
 public:
  Hive();  // the root key alone

  HiveKey* FindKey(std::u16string_view path);
  const HiveKey* FindKey(std::u16string_view path) const;
  // Creates the key and every missing level above it; true when the key itself was new.
  bool CreateKey(std::u16string_view path, HiveKey** key);
  // Removes every key below the key and its values, and the key itself unless `keepKey` (the
  // hive's root, the empty path, always stays). False when the key does not exist.
  bool DeleteTree(std::u16string_view path, bool keepKey);

  // `end` (may be null) receives the position at the end of the text, to read appended records on.
  std::string Serialize(HiveTextPosition* end = nullptr) const;
  // Nothing for text that is not a hive in the form above. A torn last line is left out.
  static std::optional<Hive> Parse(std::string_view text);

 private:
  std::map<std::u16string, HiveKey> keys_;  // by folded path
};

// Reads the whole lines of `text`, the bytes that follow what `position` has read (the header
// first), into `hive`, and moves `position` past them. False when a whole line is not hive text;
// `hive` may then hold part of the lines and is to be dropped.
bool ReadHiveText(Hive& hive, HiveTextPosition& position, std::string_view text);

// The records that, appended to a hive's text, create the key or set the value in it.
std::string KeyRecord(std::u16string_view path);
std::string ValueRecord(std::u16string_view keyPath, const HiveValue& value);

}  // namespace platform::registry
