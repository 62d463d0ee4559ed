#include "platform/fs/tests/temp_root.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace platform::fs::testing {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = ::getenv(name)) {
    previous_ = old;
  }
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedTempRoot::ScopedTempRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvo-fs-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
  root_.emplace("KORVO_ROOT", path_.c_str());
}

ScopedTempRoot::~ScopedTempRoot() {
  root_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform::fs::testing
