#include <iostream>

#include "coredump/src/cadrelle_app.h"
#include "platform/fs/paths.h"

int main(int argc, char** argv) {
  cadrelle::Environment environment{std::cout, std::cerr, platform::fs::ProgramFolder(), {}};
  return cadrelle::RunCadrelle(std::vector<std::string>(argv, argv + argc), environment);
}
