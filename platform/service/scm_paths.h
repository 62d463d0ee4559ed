// Where the service control manager keeps its state under the stand-in root.
#pragma once

#include <filesystem>

namespace platform::service {

std::filesystem::path ScmFolder();            // <root>/scm, created when missing
std::filesystem::path ServicesFolder();       // one record file per service
std::filesystem::path SessionTablePath();     // the session table
std::filesystem::path ManagerSocketPath();    // where the manager listens

// The environment variable that carries the control channels to a service's program:
// "<control fd>,<status fd>".
inline constexpr char kChannelVariable[] = "KORVO_SERVICE_CHANNEL";

}  // namespace platform::service
