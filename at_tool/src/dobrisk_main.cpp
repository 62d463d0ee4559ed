// Dobrisk: runs fixed AT command sequences on one COM port through the serial channel library.
#include <iostream>
#include <thread>

#include "at_tool/src/dobrisk_app.h"
#include "platform/process/file_size_limit.h"

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  dobrisk::KalvexLibrary kalvex;
  dobrisk::Environment environment{std::cout,
                                   std::cerr,
                                   std::cin,
                                   "log.txt",
                                   kalvex,
                                   dobrisk::SystemLogClock(),
                                   [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
  return dobrisk::RunDobrisk(argc, argv, environment);
}
