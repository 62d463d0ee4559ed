// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mendrake-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      m_path = pattern;
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !m_path.empty(); }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// A fresh stand-in root ($KORVO_ROOT) for one test: registry hives, data folders and the
// temporary folder all land in a folder of the test's own, removed afterwards.
class ScopedStandInRoot {
 public:
  ScopedStandInRoot() {
    if (const char* previous = getenv("KORVO_ROOT"); previous != nullptr) {
      m_previous = previous;
      m_hadPrevious = true;
    }
    if (m_folder.ok()) {
      setenv("KORVO_ROOT", m_folder.File("root").c_str(), 1);
    }
  }
  ~ScopedStandInRoot() {
    if (m_hadPrevious) {
      setenv("KORVO_ROOT", m_previous.c_str(), 1);
    } else {
      unsetenv("KORVO_ROOT");
    }
  }
  ScopedStandInRoot(const ScopedStandInRoot&) = delete;
  ScopedStandInRoot& operator=(const ScopedStandInRoot&) = delete;

  bool ok() const { return m_folder.ok(); }
  std::string Path() const { return m_folder.File("root"); }

 private:
  TempFolder m_folder;
  std::string m_previous;
  bool m_hadPrevious = false;
};

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnvVar {
 public:
  ScopedEnvVar(const char* name, const std::string& value) : m_name(name) {
    if (const char* previous = getenv(name); previous != nullptr) {
      m_previous = previous;
      m_hadPrevious = true;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvVar() {
    if (m_hadPrevious) {
      setenv(m_name.c_str(), m_previous.c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  std::string m_name;
  std::string m_previous;
  bool m_hadPrevious = false;
};
