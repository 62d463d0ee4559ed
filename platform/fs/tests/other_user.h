// Runs part of a test as a second local user: a forked child that drops to "nobody" (65534), or
// to a user number of the test's choosing. Only root can do that; callers skip with the reason
// when it is not available. Nothing is added to the system's accounts.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::fs::testing {

inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

// Why a second user cannot be used here (not root, or not allowed to change its user); empty
// when it can.
std::string OtherUserUnavailable();

// Runs `body` in a forked child as the other user and returns its result (0-255); nullopt when
// the child could not be started or did not exit normally. The child must keep to system calls
// and memory prepared before the fork.
std::optional<int> RunAsOtherUser(const std::function<int()>& body);

// Runs the program `arguments[0]` (a full path) as the other user with this environment and
// returns its exit status; nullopt when it could not run or did not exit normally. Safe where
// the test process runs threads: the child only drops its user and execs.
std::optional<int> RunProgramAsOtherUser(const std::vector<std::string>& arguments);

// As RunProgramAsOtherUser, as the user and group `uid` (any number: a test that needs a user
// nobody else uses takes one no account has), its standard error written to `errorFile`.
std::optional<int> RunProgramAsUser(uid_t uid, const std::vector<std::string>& arguments,
                                    const std::string& errorFile);

}  // namespace platform::fs::testing
