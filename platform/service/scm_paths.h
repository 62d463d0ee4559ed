// Where the service control manager keeps its state under the stand-in root.
#pragma once

#include <filesystem>

#include "platform/fs/checked_folder.h"

namespace platform::service {

std::filesystem::path ScmFolder();            // <root>/scm, created (0700) when missing
std::filesystem::path ServicesFolder();       // one record file per service
std::filesystem::path SessionTablePath();     // the session table
std::filesystem::path ManagerSocketPath();    // where the manager listens

// The folders opened and checked as the stand-in root is (throw fs::UnsafeFolderError).
fs::CheckedFolder OpenScmFolder();
fs::CheckedFolder OpenServicesFolder();

// The environment variable that carries the control channels to a service's program:
// "<control fd>,<status fd>".
inline constexpr char kChannelVariable[] = "KORVO_SERVICE_CHANNEL";

}  // namespace platform::service
