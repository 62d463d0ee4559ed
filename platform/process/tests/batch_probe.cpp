// A program the batch runner tests start: appends "<folder>|<argument>|..." to the file named by
// BATCH_PROBE_JOURNAL, writes "probe <first argument>" to standard output, and ends with 3 when
// its first argument is "fail", after saying so on standard error.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string line = std::filesystem::current_path().filename().string();
  for (int i = 1; i < argc; ++i) line += std::string("|") + argv[i];
  if (const char* journal = std::getenv("BATCH_PROBE_JOURNAL")) std::ofstream(journal, std::ios::app) << line << "\n";
  std::cout << "probe " << (argc > 1 ? argv[1] : "") << "\n";
  if (argc > 1 && std::string(argv[1]) == "fail") {
    std::cerr << "probe fails\n";
    return 3;
  }
  return 0;
}
