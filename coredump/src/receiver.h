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

  // What one read of a frame gave: a block of `length` bytes (its first byte included), the
  // end of a file, or why there was none; `error` is the system error of a failed port.
  struct Frame {
    enum class Kind { kBlock, kEot, kNoData, kWrongData, kTimeOut, kPortFailed, kPeerCancel };
    Kind kind;
    std::size_t length = 0;
    DWORD error = 0;
  };

  // Where the receive loop goes next, or how the run ended.
  struct Step {
    State next = State::kStart;
    std::optional<Result> end;
  };
  static Step GoTo(State next) { return {next, std::nullopt}; }
  static Step Stop(Result end) { return {State::kStart, std::move(end)}; }

  // One method per state of the receive loop.
  Step Start();
  Step WaitReady();
  Step Ping();
  Step Receive();
  Step Acknowledge();
  Step NegativeAcknowledge();
  Step AcknowledgeWithStart();
  Step RecoverFromError();
  // The block just read, by what the handler made of it.
  Step AfterBlock(Handled handled);

  Frame ReadFrame(DWORD firstByteTimeoutMs);
  std::span<const std::uint8_t> Block(std::size_t frameLength) const;
  bool CheckBlockNumber(std::size_t frameLength) const;
  bool CheckFrameCrc(std::size_t frameLength) const;
  bool IsRepeatOfLastBlock(std::size_t frameLength) const;
  Handled HandleHeaderBlock(std::size_t frameLength);
  Handled HandleDataBlock(std::size_t frameLength);
  bool Send(std::initializer_list<std::uint8_t> bytes);
  // The run's end when a send failed.
  std::optional<Result> SendOrEnd(std::initializer_list<std::uint8_t> bytes);
  void ReportProgress();
  void CloseOutput();
  Result End(Outcome outcome, std::string detail = {});
  Result PortReadFailed(DWORD error);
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
  // Where the exchange stands.
  bool expectHeader_ = false;
  bool afterStart_ = false;          // the last thing sent was the start 'C'
  bool eotAnswered_ = false;         // the file's first EOT got its NAK
  bool headerJustAccepted_ = false;
  // A header's ACK went out without 'C': a standard sender waits for one before its data.
  bool startDue_ = false;
  // Progress.
  int blockCount_ = 0;
  std::uint64_t received_ = 0;
  std::chrono::steady_clock::time_point firstBlockAt_{};
  std::chrono::steady_clock::time_point windowStart_{};
  std::chrono::steady_clock::time_point progressShownAt_{};
};

}  // namespace cadrelle
