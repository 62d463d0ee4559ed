/*
 * Turns the command line, without the program's own name, into CTString arguments, runs
 * RunVarnholtcmd on them with the standard streams and a real sleep, and returns its code.
 */
#include <iostream>
#include <vector>

#include "CCommandProcessor.h"
#include "platform/process/file_size_limit.h"
#include "platform/sync/wait.h"

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  std::vector<CTString> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  Korvo::Ostrand::Varnholtapp::ConsoleIo io{std::cin, std::cout, [](DWORD ms) { platform::sync::Sleep(ms); }};
  const int code = Korvo::Ostrand::Varnholtapp::RunVarnholtcmd(std::move(arguments), io);
  std::cout.flush();
  return code;
}
