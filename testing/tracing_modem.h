// A simulated modem that streams a short trace: ten blocks of 100 bytes once its trace is
// started through the firmware and USB-profile device services.
#pragma once

#include <filesystem>

namespace korvo::testing {

// Writes the modem's scenario under `root`'s dev/mbn, where the simulated modem reads it.
void WriteTracingModemScenario(const std::filesystem::path& root);

}  // namespace korvo::testing
