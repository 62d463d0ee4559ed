// A simulated modem that streams a short trace (ten blocks of 100 bytes unless asked otherwise)
// once its trace is started through the firmware and USB-profile device services. Block n holds
// n as four bytes, least significant first, then n's low byte over and over.
#pragma once

#include <filesystem>

namespace korvo::testing {

// Writes the modem's scenario under `root`'s dev/mbn, where the simulated modem reads it.
void WriteTracingModemScenario(const std::filesystem::path& root, int blockBytes = 100, int blocks = 10);

}  // namespace korvo::testing
