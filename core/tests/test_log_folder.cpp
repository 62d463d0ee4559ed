#include "test_log_folder.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "Mendrake/Parvell.h"

namespace test_log {
namespace {

std::string MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mendrake-log-XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

class LogFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { PointDebugLogAtTestFolder(); }
  void TearDown() override {
    Parvell::DeleteDebugLogger();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

}  // namespace

const std::string& Folder() {
  static const std::string folder = MakeFolder();
  return folder;
}

void PointDebugLogAtTestFolder() {
  Parvell parvell;
  parvell.SetDebugLoggerFileName((Folder() + "/DebugLogger.log").c_str());
}

}  // namespace test_log
