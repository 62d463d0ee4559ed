// A program that loads libKALVEX.so and owns a session: opens the name it is given, reports
// "open <session>" (after a failure also "failed <error number> <last error trace>"), and exits
// normally when its input ends, leaving the release of the session to the library's unload.
#include <iostream>
#include <string>

#include "KALVEX/KALVEX.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int session = KALVEX_SessionOpen(argv[1], "baud=115200");
  std::cout << "open " << session << std::endl;
  if (session < 0) std::cout << "failed " << KALVEX_errno() << " " << KALVEX_GetLastError() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
