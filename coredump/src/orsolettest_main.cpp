/*
 * Passes the arguments, library name and standard streams to RunOrsolettest, whose result becomes
 * the exit status.
 */
#include <iostream>

#include "coredump/src/orsolettest_app.h"
#include "platform/process/file_size_limit.h"

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  return orsolettest::RunOrsolettest(std::vector<std::string>(argv, argv + argc), orsolettest::kLibraryName,
                                     std::cout, std::cerr);
}
