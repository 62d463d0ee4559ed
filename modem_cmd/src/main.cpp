/*
 * Runs the tool on the process's arguments with the real surroundings: standard output, the
 * current folder and a sleep that blocks the thread.
 */
#include <chrono>
#include <iostream>
#include <thread>

#include "modem_cmd/src/quorvane_cmd.h"
#include "platform/process/file_size_limit.h"

int main(int argc, char** argv) {
  // Comes first, so that a write beyond the file size limit fails as an ordinary error instead of
  // ending the process.
  platform::process::IgnoreFileSizeLimitSignal();
  quorvanecmd::Environment environment{
      std::cout, ".", {}, [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }};
  return quorvanecmd::RunQuorvanecmd(std::vector<std::string>(argv, argv + argc), environment);
}
