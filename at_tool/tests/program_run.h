// Runs a program of the build folder as a user would: in a working folder, with text on its
// standard input, its standard output and error kept apart.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/peer_process.h"

namespace dobrisk::testing {

struct ProgramRun {
  int exitCode = -1;  // -1 when it did not start or did not exit normally
  std::string out;
  std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline ProgramRun RunInFolder(const std::filesystem::path& program, std::vector<std::string> args,
                              const std::filesystem::path& folder, const std::string& input = "") {
  const auto in = folder / ".stdin";
  const auto out = folder / ".stdout";
  const auto err = folder / ".stderr";
  std::ofstream(in, std::ios::binary) << input;
  ProgramRun run;
  {
    korvo::testing::PeerProcess started(
        program, std::move(args),
        korvo::testing::PeerOptions().InFolder(folder).InputFrom(in).OutputTo(out).ErrorsTo(err));
    run.exitCode = started.Wait();
  }
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

}  // namespace dobrisk::testing
