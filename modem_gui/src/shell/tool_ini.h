// tool.ini, the desktop tool's settings file: every section and key with its default, read and
// written through the private-profile calls, so the command-line modem tool sharing the file
// sees the same values.
#pragma once

#include <string>

namespace quorvane {

inline constexpr const char16_t* kVersionText = u"Quorvane for Windows* OS V1.5";

class ToolIni {
 public:
  explicit ToolIni(std::u16string path) : path_(std::move(path)) {}
  const std::u16string& path() const { return path_; }

  // The value cut to `capacity` - 1 characters, as the profile reader returns it.
  std::u16string Read(const char16_t* section, const char16_t* key, unsigned capacity,
                      const char16_t* fallback = u"") const;
  // The value read with `capacity` as a decimal number; empty or non-numeric text gives 0.
  int ReadNumber(const char16_t* section, const char16_t* key, unsigned capacity) const;
  bool Write(const char16_t* section, const char16_t* key, const std::u16string& value) const;

  // Every default in table order (all user settings are lost).
  void WriteDefaults() const;
  // At start: a missing file, or one written for another version text, gets all defaults.
  // True when the defaults were written.
  bool EnsureCurrentVersion() const;

 private:
  std::u16string path_;
};

}  // namespace quorvane
