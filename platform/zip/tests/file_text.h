// Whole files as strings, for the zip tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace platform::zip::test_files
