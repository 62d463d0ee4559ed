/*
 * Runs the receiver on the standard streams, with default timings and the program's own folder for
 * its logs.
 */
#include <iostream>

#include "coredump/src/cadrelle_app.h"
#include "platform/fs/paths.h"
#include "platform/process/file_size_limit.h"

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  cadrelle::Environment environment{std::cout, std::cerr, platform::fs::ProgramFolder(), {}};
  return cadrelle::RunCadrelle(std::vector<std::string>(argv, argv + argc), environment);
}
