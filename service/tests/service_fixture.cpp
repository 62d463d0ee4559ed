/*
 * Builds the surroundings a service test runs in and offers ways to see what the started programs
 * did. SetUp creates the temporary root, the object namespace and the manager in that order, with
 * both XML files written before the manager starts, and TearDown releases them in reverse.
 * RunService starts the program and returns its exit code and output, while ServiceLog reads the
 * log beside the config folder. RecordWatch stands apart: it uses inotify to wait for a record
 * file to be moved into a folder and returns its lines.
 */
#include "service_fixture.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Mendrake/Parvell.h"
#include "platform/fs/paths.h"

namespace varnholtsvc_testing {
namespace {

constexpr char kConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
  <AppLogging>1</AppLogging>
  <AppLogSize>1048576</AppLogSize>
  <ResourceFile>ResourceStrings.xml</ResourceFile>
</Configuration>
)";

constexpr char kResources[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ResourceStrings>
  <String Id="120">Varnholtsvc</String>
  <String Id="121">Korvo$Firmware$Launcher</String>
  <String Id="122">Starts$the$firmware$application$for$the$user$at$the$console.</String>
</ResourceStrings>
)";

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

void ServiceFixture::SetUp() {
  root_.emplace();
  namespace_.emplace("varnholtsvc");
  WriteFile(DataFolder() / "config.xml", kConfig);
  WriteFile(DataFolder() / "ResourceStrings.xml", kResources);
  manager_.emplace();
  // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
  ASSERT_EQ(manager_->failure(), "");
}

void ServiceFixture::TearDown() {
  // The manager goes first, while the namespace and root it was started under still exist.
  manager_.reset();
  // Tests may load the configuration into this process, so it is closed before the next test
  // builds its own root.
  Parvell::CloseConfig();
  namespace_.reset();
  root_.reset();
}

std::filesystem::path ServiceFixture::BinFolder() const { return platform::fs::ProgramFolder(); }

std::filesystem::path ServiceFixture::DataFolder() const {
  return platform::fs::KnownFolderPath(platform::fs::KnownFolder::kCommonAppData) / "Korvo" / "Ostrand" / "config";
}

korvo::testing::ProgramResult ServiceFixture::RunService(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {(BinFolder() / "Varnholtsvc").string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return korvo::testing::RunProgram(command);
}

std::string ServiceFixture::ServiceLog() const {
  std::ifstream in(DataFolder().parent_path() / "VarnholtsvcDebugLogger.log", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

RecordWatch::RecordWatch(const std::filesystem::path& folder) : folder_(folder) {
  fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ >= 0) {
    // IN_MOVED_TO reports names renamed into the folder. A file created and written in place
    // raises no such event, so a half-written one is not picked up.
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
}

RecordWatch::~RecordWatch() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

std::vector<std::string> RecordWatch::Next(int timeoutMs) {
  pollfd entry{fd_, POLLIN, 0};
  while (fd_ >= 0 && poll(&entry, 1, timeoutMs) > 0) {
    // The bytes are read in place as inotify_event, so the buffer needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Events vary in length: a 16-byte header with len 16 moves the offset on by 32. A failed
      // read gives n = -1 and skips the loop.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::string name = event->len > 0 ? event->name : "";
      if (name.ends_with(".record")) {
        std::vector<std::string> lines;
        std::ifstream in(folder_ / name);
        for (std::string line; std::getline(in, line);) {
          lines.push_back(line);
        }
        return lines;
      }
    }
  }
  return {};
}

}  // namespace varnholtsvc_testing
