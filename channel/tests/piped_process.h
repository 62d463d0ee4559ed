// The earlier name of a piped peer of korvo_test_support, for the tests outside this folder that
// still use it; goes when the last of them uses korvo::testing::PeerProcess.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "testing/peer_process.h"

namespace kalvex::testing {

class PipedProcess {
 public:
  PipedProcess(const char* program, std::vector<std::string> args)
      : peer_(program, std::move(args), korvo::testing::PeerOptions().PipedInput().PipedOutput()) {}
  // Closing its input asks it to end; one that does not is killed.
  ~PipedProcess() { peer_.EndByClosingInput(std::chrono::seconds(5)); }
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  // The next line of its output without the line end; empty after 30 s or at its end.
  std::string ReadLine() { return peer_.ReadLine().value_or(""); }

 private:
  korvo::testing::PeerProcess peer_;
};

}  // namespace kalvex::testing
