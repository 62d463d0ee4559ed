// tool.ini, the desktop tool's settings file: every section and key with its default, read and
// written through the private-profile calls, so the command-line modem tool sharing the file
// sees the same values.
#pragma once

#include <string>

#include "modem_gui/src/ui/dialog_view.h"
#include "platform/types.h"

namespace quorvane {

inline constexpr const char16_t* kVersionText = u"Quorvane for Windows* OS V1.5";

// One write to the file: true when it was written, else the key and the system's error, so the
// caller can say what was lost and why.
struct [[nodiscard]] IniWriteResult {
  std::u16string key;
  DWORD error = 0;
  explicit operator bool() const { return error == 0; }
};

class ToolIni {
 public:
  explicit ToolIni(std::u16string path) : path_(std::move(path)) {}
  const std::u16string& path() const { return path_; }

  // The value cut to `capacity` - 1 characters, as the profile reader returns it.
  std::u16string Read(const char16_t* section, const char16_t* key, unsigned capacity,
                      const char16_t* fallback = u"") const;
  // The value read with `capacity` as a decimal number; empty or non-numeric text gives 0.
  int ReadNumber(const char16_t* section, const char16_t* key, unsigned capacity) const;
  IniWriteResult Write(const char16_t* section, const char16_t* key, const std::u16string& value) const;

  // Every default in table order (all user settings are lost); stops at the first failure.
  IniWriteResult WriteDefaults() const;
  // The file exists and was written for this program's version text; at start, a file that is
  // not gets all defaults.
  bool IsCurrentVersion() const;

  // "Could not write <key> to <file>: <the system's reason> (error <n>)".
  std::u16string FailureText(const IniWriteResult& failure) const;
  // Tells a failed write in a message box with FailureText. The same failure repeating (an
  // unwritable file fails every key the same way) is told once, until a write changes the file.
  // True when the write succeeded.
  bool CheckWrite(const IniWriteResult& result, IDesktop& desktop) const;

 private:
  // The key is there with exactly this value.
  bool Holds(const char16_t* section, const char16_t* key, const std::u16string& value) const;

  std::u16string path_;
  // The error last told; a successful write clears it.
  mutable DWORD toldError_ = 0;
};

}  // namespace quorvane
