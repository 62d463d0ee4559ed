/*
 * Registers a global gtest environment during static initialization, so the debug log points at a
 * private folder before the first test runs and the logger is deleted after the last one.
 */
#include "test_log_folder.h"

#include <gtest/gtest.h>

#include "Mendrake/Parvell.h"
#include "testing/stand_in_root.h"

namespace test_log {
namespace {

class LogFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { PointDebugLogAtTestFolder(); }
  void TearDown() override { Parvell::DeleteDebugLogger(); }
};

// gtest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

}  // namespace

const std::string& Folder() {
  static const korvo::testing::ScopedTempFolder folder("mendrake-log-");
  static const std::string path = folder.path().string();
  return path;
}

void PointDebugLogAtTestFolder() {
  Parvell parvell;
  parvell.SetDebugLoggerFileName((Folder() + "/DebugLogger.log").c_str());
}

}  // namespace test_log
