#include <chrono>
#include <iostream>
#include <thread>

#include "modem_cmd/src/quorvane_cmd.h"

int main(int argc, char** argv) {
  quorvanecmd::Environment environment{
      std::cout, ".", {}, [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }};
  return quorvanecmd::RunQuorvanecmd(std::vector<std::string>(argv, argv + argc), environment);
}
