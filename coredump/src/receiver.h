// The receiving side of the dump protocol: a YMODEM batch with larger blocks, a capability
// byte in the header block, an optional ready byte and an optional checksum skip.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "coredump/src/logger.h"
#include "coredump/src/options.h"
#include "coredump/src/serial_link.h"
#include "platform/types.h"

namespace cadrelle {

// The protocol's waits; tests shorten them.
struct Timings {
  DWORD firstByteAfterStartMs = 3000;  // after 'C'
  DWORD firstByteMs = 10000;           // any other frame
  DWORD frameRestMs = 1000;            // the rest of a frame once its first byte came
  DWORD drainIdleMs = 1000;
  DWORD drainLimitMs = 10000;  // a line that never goes quiet ends the run
  DWORD readyIdleMs = 1000;
  // After a header block's ACK without 'C', a sender silent for this long gets the 'C' that a
  // standard YMODEM sender waits for.
  DWORD senderSilenceMs = 1000;
};

enum class Outcome {
  kRetrieved,         // the batch ended with the empty header block
  kReadFailed,        // the port failed
  kGaveUp,            // too many errors in a row
  kCancelled,         // "-cancel_after_frame=" reached
  kCancelledByPeer,   // the sender cancelled
  kFileFailed,        // an output file could not be created or written
  kNoReadySignal,     // the ready byte never came
  kPortWriteFailed,
  kLineNeverQuiet,    // bytes kept arriving through a whole drain
};

struct Result {
  Outcome outcome;
  std::string detail;  // what failed and why, for the error line
  std::uint64_t receivedBytes = 0;
};

// The error text of a drain that gave up.
std::string NeverQuietText(DWORD limitMs);

class Receiver {
 public:
  Receiver(SerialLink& link, Logger& log, Options& options, const Timings& timings);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  Result Run();

 private:
  enum class State { kStart, kWaitReady, kPing, kReceive, kAck, kNak, kAckC, kError };
  enum class Handled { kFailed, kAccepted, kFinal, kFileFailed, kWriteFailed, kRepeated };

  int ReadFrame(DWORD firstByteTimeoutMs);
  std::span<const std::uint8_t> Block(int frameLength) const;
  bool CheckBlockNumber(int frameLength) const;
  bool CheckFrameCrc(int frameLength) const;
  bool IsRepeatOfLastBlock(int frameLength) const;
  Handled HandleHeaderBlock(int frameLength);
  Handled HandleDataBlock(int frameLength);
  bool Send(std::initializer_list<std::uint8_t> bytes);
  void ReportProgress();
  void CloseOutput();
  Result End(Outcome outcome, std::string detail = {});
  // Drains the port; the run's end when the port failed or the line never went quiet.
  std::optional<Result> DrainPort();

  SerialLink& link_;
  Logger& log_;
  Options& options_;
  Timings timings_;
  std::vector<std::uint8_t> frame_;
  HANDLE output_ = nullptr;
  std::string outputName_;
  std::string fileFailure_;
  std::uint8_t expectedNumber_ = 0;
  std::uint8_t expectedComplement_ = 255;
  bool canModeS_ = false;
  bool canModeT_ = false;
  bool offersCrcSkip_ = false;
  bool firstHeaderAcked_ = false;
  bool ackWithLetter_ = false;
  int errorBudget_ = 9;
  int cancelCounter_ = 0;
  int readyCounter_ = 60;
  bool readFailed_ = false;
  DWORD readError_ = 0;
  // Progress.
  int blockCount_ = 0;
  std::uint64_t received_ = 0;
  std::chrono::steady_clock::time_point firstBlockAt_{};
  std::chrono::steady_clock::time_point windowStart_{};
  std::chrono::steady_clock::time_point progressShownAt_{};
};

}  // namespace cadrelle
