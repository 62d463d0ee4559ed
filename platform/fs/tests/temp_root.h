// A fresh stand-in root for one test: a unique folder, $KORVO_ROOT pointing at it while the
// test runs, everything removed afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::fs::testing {

// Restores an environment variable when the scope ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // null value unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

class ScopedTempRoot {
 public:
  ScopedTempRoot();
  ~ScopedTempRoot();
  ScopedTempRoot(const ScopedTempRoot&) = delete;
  ScopedTempRoot& operator=(const ScopedTempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<ScopedEnv> root_;
};

}  // namespace platform::fs::testing
