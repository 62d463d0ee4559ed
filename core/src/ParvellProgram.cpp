#include <fstream>
#include <iterator>
#include <string>

#include "Mendrake/Parvell.h"
#include "PathParts.h"

std::string Parvell::GetProgramName() {
  // The first element of the command line, as the program was started, not the resolved
  // executable: a program started through a link is named as the user named it.
  std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
  std::string first;
  std::getline(commandLine, first, '\0');
  return std::string(path_parts::BaseName(first));
}
