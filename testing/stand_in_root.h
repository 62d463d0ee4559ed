// A fresh stand-in root (and fresh folders) for one test: unique, removed with everything in it
// afterwards, and the environment put back as it was, whichever way the test ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::testing {

// `<prefix>-<pid>-<count>-<random>`: a name no other test, running or run before, has used. The
// random part matters: process ids come round again within one run of the suite, and what a
// killed process of an earlier test left under its name must not count as this test's.
std::string UniqueName(std::string_view prefix);

// Sets (or, for a null value, unsets) an environment variable and puts the old value back when
// the scope ends, so a failing assertion cannot leak it into later tests.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// A new, empty folder of the test's own (mkdtemp, so 0700), removed afterwards. Throws when it
// cannot be made.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(std::string_view prefix = "korvo-test-",
                            const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The native path of an entry of the folder.
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// How many descriptors of this process are open on entries below `folder`, removed ones too:
// what a test counts to show that files were closed.
int OpenDescriptorsBelow(const std::filesystem::path& folder);

// The process's current folder for as long as the object lives; the one before afterwards.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::filesystem::path& folder);
  ~ScopedCurrentFolder();
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// A fresh folder that $KORVO_ROOT names while the object lives.
class ScopedTempRoot {
 public:
  explicit ScopedTempRoot(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ScopedTempRoot(const ScopedTempRoot&) = delete;
  ScopedTempRoot& operator=(const ScopedTempRoot&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  ScopedTempFolder folder_;
  ScopedEnv root_;  // put back before the folder goes
};

}  // namespace korvo::testing
