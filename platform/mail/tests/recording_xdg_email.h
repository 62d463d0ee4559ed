// A recording stand-in of xdg-email, first on PATH while it lives: every call's arguments are
// kept, and it exits with the status the test sets.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/stand_in_root.h"

namespace platform::mail::testing {

class RecordingXdgEmail {
 public:
  // A negative status: the stand-in kills itself with that signal instead of exiting.
  explicit RecordingXdgEmail(int exitStatus = 0);
  ~RecordingXdgEmail();
  RecordingXdgEmail(const RecordingXdgEmail&) = delete;
  RecordingXdgEmail& operator=(const RecordingXdgEmail&) = delete;

  // The arguments of each call so far, in order.
  std::vector<std::vector<std::string>> Calls() const;

 private:
  std::filesystem::path m_folder;
  std::optional<korvo::testing::ScopedEnv> m_path;
};

// PATH without any xdg-email while it lives: only a folder of its own.
class NoXdgEmail {
 public:
  NoXdgEmail();
  ~NoXdgEmail();
  NoXdgEmail(const NoXdgEmail&) = delete;
  NoXdgEmail& operator=(const NoXdgEmail&) = delete;

 private:
  std::filesystem::path m_folder;
  std::optional<korvo::testing::ScopedEnv> m_path;
};

}  // namespace platform::mail::testing
