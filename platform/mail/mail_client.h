// Finding and running the desktop's mail hand-off program, xdg-email.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::mail {

// The first executable "xdg-email" along PATH, as the shell would find it.
std::optional<std::string> FindXdgEmail();

// Runs the program with the arguments (no shell) and waits for it: its exit status, or
// nullopt when it could not be started or did not exit normally.
std::optional<int> RunAndWait(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform::mail
