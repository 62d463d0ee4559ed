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
  // Tells a failed write when it happens, in a message box: `lead` (what the failure means to the
  // user, may be empty) and FailureText. Within one user action only the first failure is told.
  // True when the write succeeded.
  bool CheckWrite(const IniWriteResult& result, IDesktop& desktop, const std::u16string& lead = {}) const;

  // One action of the user (a click, a choice, closing the window, an answer to a question): the
  // writes it loses are told in one box, the first failure's, however many keys fail. Actions
  // nest: one begun inside another is part of it. Outside any action each failure is told.
  class UserAction {
   public:
    explicit UserAction(const ToolIni& ini);
    ~UserAction();
    UserAction(const UserAction&) = delete;
    UserAction& operator=(const UserAction&) = delete;

   private:
    const ToolIni& ini_;
  };

 private:
  std::u16string path_;
  // The user actions under way (nested), and whether a failure was told in the outermost.
  mutable int actionDepth_ = 0;
  mutable bool toldInAction_ = false;
};

}  // namespace quorvane
