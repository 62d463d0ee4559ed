// One test's machine: a fresh stand-in root with the service's configuration and resource
// strings, its own object namespace, and a running service control manager.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/ipc_namespace.h"
#include "testing/stand_in_root.h"
#include "platform/service/tests/manager_process.h"
#include "testing/peer_process.h"

namespace varnholtsvc_testing {

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the service program with the arguments; its exit code is 255 for -1.
  korvo::testing::ProgramResult RunService(const std::vector<std::string>& arguments);
  // Everything the service programs wrote to their debug logs.
  std::string ServiceLog() const;
  std::filesystem::path BinFolder() const;
  std::filesystem::path DataFolder() const;  // where config.xml lies

  std::optional<korvo::testing::ScopedTempRoot> root_;
  std::optional<korvo::testing::ScopedIpcNamespace> namespace_;
  std::optional<platform::service::testing::ScopedManager> manager_;
};

// Waits (bounded) for the stand-in application's next record in `folder`; empty on time-out.
// Watching starts at construction, so a record written after it is never missed.
class RecordWatch {
 public:
  explicit RecordWatch(const std::filesystem::path& folder);
  ~RecordWatch();
  RecordWatch(const RecordWatch&) = delete;
  RecordWatch& operator=(const RecordWatch&) = delete;
  std::vector<std::string> Next(int timeoutMs);

 private:
  std::filesystem::path folder_;
  int fd_ = -1;
};

}  // namespace varnholtsvc_testing
