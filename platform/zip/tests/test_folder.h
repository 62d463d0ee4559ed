// What the zip tests share: a work folder under a fresh stand-in root, and whole files as strings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/stand_in_root.h"

namespace platform::zip::test_files {

inline std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

inline void WriteFileText(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() / "work";
    std::filesystem::create_directories(folder_);
  }

  korvo::testing::ScopedTempRoot root_;
  std::filesystem::path folder_;
};

}  // namespace platform::zip::test_files
