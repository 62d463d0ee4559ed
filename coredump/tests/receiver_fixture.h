// Runs the receiver on COM7 of a fresh stand-in root, with a pty's far end as the sender's line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "coredump/src/cadrelle_app.h"
#include "coredump/tests/ymodem_sender.h"
#include "testing/pty_pair.h"

namespace cadrelle::testing {

class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest() {
    std::filesystem::create_directories(outFolder_);
    timings_.firstByteAfterStartMs = 10000;
    timings_.firstByteMs = 10000;
    timings_.frameRestMs = 2000;
    timings_.drainIdleMs = 50;
    timings_.readyIdleMs = 100;
    timings_.senderSilenceMs = 10000;  // this sender never waits for a 'C' after a header's ACK
  }
  ~ReceiverTest() override {
    if (thread_.joinable()) {
      pty_.CloseFarEnd();  // a receiver left waiting fails its read and ends
      thread_.join();
    }
  }

  // Starts the receiver with the port and the output folder, then `extra` options.
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"Cadrelle", "-port=\\\\.\\" + pty_.comName(),
                                       "-outputpath=" + outFolder_.string() + "/"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    thread_ = std::thread([this, arguments] {
      Environment environment{out_, err_, programFolder_, timings_};
      exitCode_ = RunCadrelle(arguments, environment);
    });
  }
  int Finish() {
    thread_.join();
    return exitCode_;
  }
  void ExpectStart() {
    const auto first = sender_.Receive();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(*first, 'C');
  }
  Bytes Received(const std::string& name) const {
    std::ifstream in(outFolder_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int ErrorLines() const {
    const std::string text = err_.str();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  korvo::testing::PtyPair pty_;
  YmodemSender sender_{pty_.farEnd()};
  std::filesystem::path outFolder_ = pty_.root() / "out";
  std::filesystem::path programFolder_ = pty_.root() / "Program";
  Timings timings_;
  std::ostringstream out_;
  std::ostringstream err_;
  int exitCode_ = 99;
  std::thread thread_;
};

Bytes SomeBytes(std::size_t count, unsigned seed);

}  // namespace cadrelle::testing
