#include <iostream>

#include "coredump/src/orsolettest_app.h"

int main(int argc, char** argv) {
  return orsolettest::RunOrsolettest(std::vector<std::string>(argv, argv + argc), orsolettest::kLibraryName,
                                     std::cout, std::cerr);
}
