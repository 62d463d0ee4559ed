#include "coredump/src/receiver.h"

#include "coredump/src/file_names.h"
#include "coredump/src/frame.h"
#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/kernel_object.h"

namespace cadrelle {
namespace {

using frame::kEot;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kStart = 'C';
constexpr std::uint8_t kReady = 'U';
constexpr std::size_t kFrameBufferSize = 25600;
constexpr auto kProgressShowInterval = std::chrono::milliseconds(100);

// Frame results of ReadFrame besides a length.
constexpr int kFrameEot = 0;
constexpr int kFrameNoData = -1;
constexpr int kFrameWrongData = -2;
constexpr int kFrameTimeOut = -3;
constexpr int kFramePortFailed = -4;
constexpr int kFramePeerCancel = -5;

std::string SystemErrorText(DWORD code) {
  std::string text = platform::error::MessageTextUtf8(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string NeverQuietText(DWORD limitMs) {
  return "the line never went quiet: bytes kept arriving for " + std::to_string(limitMs) + " ms of draining";
}

Receiver::Receiver(SerialLink& link, Logger& log, Options& options, const Timings& timings)
    : link_(link), log_(log), options_(options), timings_(timings), frame_(kFrameBufferSize),
      cancelCounter_(options.cancelAfterFrame) {}

Receiver::~Receiver() { CloseOutput(); }

void Receiver::CloseOutput() {
  if (output_ != nullptr) platform::CloseHandle(output_);
  output_ = nullptr;
}

Result Receiver::End(Outcome outcome, std::string detail) {
  CloseOutput();
  log_.console() << std::flush;
  return {outcome, std::move(detail), received_};
}

bool Receiver::Send(std::initializer_list<std::uint8_t> bytes) {
  return link_.Write(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

int Receiver::ReadFrame(DWORD firstByteTimeoutMs) {
  ReadOutcome first = link_.ReadTimed(frame_.data(), 1, 1, firstByteTimeoutMs);
  if (first.failed) {
    readFailed_ = true;
    readError_ = first.error;
    return kFramePortFailed;
  }
  if (first.count == 0) {
    log_.Log("READ_NO_DATA \n");
    return kFrameNoData;
  }
  if (frame_[0] == kEot) {
    log_.Log("READ_EOT \n");
    return kFrameEot;
  }
  const int dataSize = frame::DataSize(frame_[0]);
  if (dataSize == 0) {
    // Two CANs in a row are the sender giving up; a single one is line noise.
    if (frame_[0] == kCan) {
      ReadOutcome second = link_.ReadTimed(frame_.data() + 1, 1, 1, timings_.frameRestMs);
      if (!second.failed && second.count == 1 && frame_[1] == kCan) {
        log_.Log("Received: CAN \n");
        return kFramePeerCancel;
      }
    }
    log_.Log("READ_WRONG_DATA \n");
    return kFrameWrongData;
  }
  const DWORD rest = static_cast<DWORD>(dataSize) + 4;
  ReadOutcome tail = link_.ReadTimed(frame_.data() + 1, rest, rest, timings_.frameRestMs);
  if (tail.failed) {
    readFailed_ = true;
    readError_ = tail.error;
    return kFramePortFailed;
  }
  if (tail.count < rest) {
    log_.Log("READ_TIME_OUT \n");
    return kFrameTimeOut;
  }
  return static_cast<int>(rest) + 1;
}

std::span<const std::uint8_t> Receiver::Block(int frameLength) const {
  return std::span<const std::uint8_t>(frame_.data(), static_cast<std::size_t>(frameLength));
}

bool Receiver::CheckBlockNumber(int frameLength) const {
  if (frame::NumberIs(Block(frameLength), expectedNumber_)) return true;
  log_.Log(Format("Failure: Count wrong (%x:%x) vs (%x,%x) \n", expectedNumber_, expectedComplement_, frame_[1],
                  frame_[2]));
  return false;
}

bool Receiver::CheckFrameCrc(int frameLength) const {
  const frame::CrcCheck check = frame::CheckCrc(Block(frameLength));
  if (check.ok) return true;
  log_.Log(Format("Failure: CRC wrong (%x:%x) vs (%x:%x) \n", check.computed >> 8, check.computed & 0xFF,
                  check.receivedHigh, check.receivedLow));
  return false;
}

// The sender sends a block again when it missed our ACK: it is the block before the one
// expected, intact. It is acknowledged again and not written twice.
bool Receiver::IsRepeatOfLastBlock(int frameLength) const {
  if (!frame::NumberIs(Block(frameLength), static_cast<std::uint8_t>(expectedNumber_ - 1))) return false;
  return (offersCrcSkip_ && options_.allowCrcSkip) || CheckFrameCrc(frameLength);
}

Receiver::Handled Receiver::HandleHeaderBlock(int frameLength) {
  expectedNumber_ = 0;
  expectedComplement_ = 255;
  if (!CheckBlockNumber(frameLength) || !CheckFrameCrc(frameLength)) return Handled::kFailed;
  CloseOutput();
  const frame::Header header = frame::ReadHeader(frame::Data(Block(frameLength)));
  if (header.capability) {
    const std::uint8_t capability = *header.capability;
    log_.Log(Format("Got capability byte (0x%x) \n", capability));
    canModeS_ = (capability & 0x01) != 0;
    canModeT_ = (capability & 0x02) != 0;
    offersCrcSkip_ = (capability & 0x04) != 0;
  }
  std::string name = options_.outputName;
  if (name.empty()) {
    name = SanitizeFileName(header.fileName);
    if (name.empty()) {
      log_.Log("Final frame received.\n");
      return Handled::kFinal;
    }
  }
  outputName_ = options_.outputPath + name;
  log_.Log(Format("Opening file: %s \n", outputName_.c_str()));
  output_ = platform::fs::CreateFile(outputName_, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  log_.Log(Format("file handle: 0x%x \n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(output_))));
  if (output_ == nullptr) {
    const DWORD error = platform::error::GetLastError();
    log_.Log(Format("error: 0x%x \n", error));
    fileFailure_ = "cannot create " + outputName_ + ": " + SystemErrorText(error);
    return Handled::kFileFailed;
  }
  options_.outputName.clear();  // it names the first file only
  ++expectedNumber_;
  --expectedComplement_;
  return Handled::kAccepted;
}

Receiver::Handled Receiver::HandleDataBlock(int frameLength) {
  if (frame_[1] != expectedNumber_ && IsRepeatOfLastBlock(frameLength)) {
    log_.Log(Format("Repeated block (%x), acknowledged again \n", frame_[1]));
    return Handled::kRepeated;
  }
  if (!CheckBlockNumber(frameLength)) return Handled::kFailed;
  if (!(offersCrcSkip_ && options_.allowCrcSkip) && !CheckFrameCrc(frameLength)) return Handled::kFailed;
  if (output_ == nullptr) {
    fileFailure_ = "no output file is open";
    return Handled::kFileFailed;
  }
  const DWORD dataSize = static_cast<DWORD>(frameLength) - 5;
  DWORD written = 0;
  if (!platform::fs::WriteFile(output_, frame_.data() + 3, dataSize, &written) || written != dataSize) {
    const DWORD error = platform::error::GetLastError();
    log_.Log(Format("Failure: writing %s failed: error %u \n", outputName_.c_str(), error));
    fileFailure_ = "cannot write " + outputName_ + ": " + SystemErrorText(error);
    return Handled::kWriteFailed;
  }
  received_ += dataSize;
  ++expectedNumber_;
  --expectedComplement_;
  return Handled::kAccepted;
}

void Receiver::ReportProgress() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now();
  ++blockCount_;
  if (blockCount_ == 1) firstBlockAt_ = windowStart_ = now;
  const long long elapsed = duration_cast<milliseconds>(now - firstBlockAt_).count();
  if (elapsed > 0) {
    log_.Log(Format("Block Number:%d time:%lldms rate:%lldKBs \n", blockCount_, elapsed,
                    static_cast<long long>(received_ * 1000 / 1024 / static_cast<unsigned long long>(elapsed))));
  } else {
    log_.Log(Format("Block Number:%d time:%lldms rate:--KBs \n", blockCount_, elapsed));
  }
  if (options_.verbosity == 0) {
    // One write to the console per block would cost as much as the block's acknowledgement;
    // a few a second keep the row of marks moving.
    log_.console() << '#';
    if (now - progressShownAt_ >= kProgressShowInterval) {
      log_.console() << std::flush;
      progressShownAt_ = now;
    }
  }
  if (duration_cast<milliseconds>(now - windowStart_).count() > 10000) {
    log_.Log(Format("reading data ....(received %d bytes)\n", static_cast<int>(received_)));
    windowStart_ = now;
  }
}

std::optional<Result> Receiver::DrainPort() {
  const ReadOutcome drained = link_.Drain(timings_.drainIdleMs, timings_.drainLimitMs);
  if (drained.failed) {
    log_.Log(Format("ReadFile error: %d \n", static_cast<int>(drained.error)));
    return End(Outcome::kReadFailed, "reading the port failed: " + SystemErrorText(drained.error));
  }
  if (drained.neverQuiet) {
    log_.Log("Draining: the line never went quiet \n");
    return End(Outcome::kLineNeverQuiet, NeverQuietText(timings_.drainLimitMs));
  }
  return std::nullopt;
}

Result Receiver::Run() {
  State state = State::kStart;
  bool expectHeader = false;
  bool afterStart = false;  // the last thing sent was the start 'C'
  bool eotAnswered = false;  // the file's first EOT got its NAK
  bool headerJustAccepted = false;
  // A header's ACK went out without 'C': a standard sender waits for one before its data.
  bool startDue = false;
  for (;;) {
    switch (state) {
      case State::kStart:
        log_.Log("STATE_START \n");
        readyCounter_ = 60;
        state = options_.waitForPing ? State::kWaitReady : State::kPing;
        break;

      case State::kWaitReady: {
        log_.Log("STATE_WAIT_RDY \n");
        std::uint8_t byte = 0;
        const ReadOutcome read = link_.ReadTimed(&byte, 1, 1, timings_.readyIdleMs);
        if (read.failed) {
          log_.Log(Format("ReadFile error: %d \n", static_cast<int>(read.error)));
          return End(Outcome::kReadFailed, "reading the port failed: " + SystemErrorText(read.error));
        }
        if (read.count == 1 && byte == kReady) {
          state = State::kPing;
        } else if (read.count == 0 && --readyCounter_ == 0) {
          log_.Log("STATE_WAIT_RDY:Timeout \n");
          return End(Outcome::kNoReadySignal, "the ready byte never came");
        }
        break;
      }

      case State::kPing: {
        log_.Log("STATE_PING \n");
        if (std::optional<Result> ended = DrainPort()) return *ended;
        if (!Send({kStart})) return End(Outcome::kPortWriteFailed, "writing to the port failed");
        expectHeader = true;
        afterStart = true;
        state = State::kReceive;
        break;
      }

      case State::kReceive: {
        log_.Log("STATE_RECEIVE \n");
        const int frame = ReadFrame(startDue     ? timings_.senderSilenceMs
                                    : afterStart ? timings_.firstByteAfterStartMs
                                                 : timings_.firstByteMs);
        if (frame == kFrameNoData && startDue) {
          // The modem goes on after the capability answer; a standard YMODEM sender reads it
          // as noise and waits for the 'C' of its data phase.
          startDue = false;
          log_.Log("Sender silent after the header's ACK: Sending: C \n");
          if (!Send({kStart})) return End(Outcome::kPortWriteFailed, "writing to the port failed");
          break;
        }
        startDue = false;
        if (frame > 0) {
          const Handled handled = expectHeader ? HandleHeaderBlock(frame) : HandleDataBlock(frame);
          switch (handled) {
            case Handled::kAccepted:
              errorBudget_ = 9;
              headerJustAccepted = expectHeader;
              if (expectHeader && !firstHeaderAcked_) ackWithLetter_ = true;
              expectHeader = false;
              afterStart = false;
              eotAnswered = false;
              state = State::kAck;
              break;
            case Handled::kRepeated:
              errorBudget_ = 9;
              state = State::kAck;
              break;
            case Handled::kFinal:
              log_.Log("Send last ACK \n");
              log_.Log("Cool. Coredump Retrieved Gracefully\n");
              if (!Send({kAck})) return End(Outcome::kPortWriteFailed, "writing to the port failed");
              return End(Outcome::kRetrieved);
            case Handled::kFileFailed:
              log_.Log("Could not open output file! \n");
              Send({kCan});
              return End(Outcome::kFileFailed, fileFailure_);
            case Handled::kWriteFailed:
              Send({kCan, kCan, kCan, kCan, kCan});
              return End(Outcome::kFileFailed, fileFailure_);
            case Handled::kFailed:
              state = State::kError;
              break;
          }
        } else if (frame == kFrameEot) {
          log_.Log("Received: EOT \n");
          state = eotAnswered ? State::kAckC : State::kNak;
          eotAnswered = true;
        } else if (frame == kFramePortFailed) {
          log_.Log(Format("ReadFile error: %d \n", static_cast<int>(readError_)));
          return End(Outcome::kReadFailed, "reading the port failed: " + SystemErrorText(readError_));
        } else if (frame == kFramePeerCancel) {
          return End(Outcome::kCancelledByPeer, "the sender cancelled the transfer");
        } else {
          state = State::kError;
        }
        break;
      }

      case State::kAck:
        if (cancelCounter_ == 1) {
          Send({kCan, kCan, kCan, kCan, kCan});
          log_.Log("Sending: CAN \n");
          return End(Outcome::kCancelled, "cancelled after frame " + std::to_string(options_.cancelAfterFrame) +
                                              " as asked");
        }
        ReportProgress();
        startDue = headerJustAccepted;
        headerJustAccepted = false;
        if (ackWithLetter_) {
          const std::uint8_t letter = offersCrcSkip_ && options_.allowCrcSkip ? 'V' : canModeT_ ? 'T' : canModeS_ ? 'S' : 'C';
          if (letter == 'V') log_.Log("**WARNING** Turning off crc checking \n");
          log_.Log(Format("Sending: ACK %c \n", letter));
          if (!Send({kAck, letter})) return End(Outcome::kPortWriteFailed, "writing to the port failed");
          if (letter == kStart) startDue = false;
          ackWithLetter_ = false;
          firstHeaderAcked_ = true;
        } else {
          log_.Log("Sending: ACK \n");
          if (!Send({kAck})) return End(Outcome::kPortWriteFailed, "writing to the port failed");
        }
        if (cancelCounter_ > 0) --cancelCounter_;
        afterStart = false;
        state = State::kReceive;
        break;

      case State::kNak:
        log_.Log("Sending: NAK \n");
        if (!Send({kNak})) return End(Outcome::kPortWriteFailed, "writing to the port failed");
        afterStart = false;
        state = State::kReceive;
        break;

      case State::kAckC:
        log_.Log("Sending: ACK C \n");
        if (!Send({kAck, kStart})) return End(Outcome::kPortWriteFailed, "writing to the port failed");
        expectHeader = true;
        afterStart = false;
        eotAnswered = false;
        state = State::kReceive;
        break;

      case State::kError: {
        log_.Log(Format("STATE_ERR (%d) \n", errorBudget_));
        if (errorBudget_ < 1) {
          log_.Log("Giving up because of too many errors! \n");
          return End(Outcome::kGaveUp, "giving up because of too many errors");
        }
        --errorBudget_;
        if (std::optional<Result> ended = DrainPort()) return *ended;
        log_.Log("Sending NAK \n");
        if (!Send({kNak})) return End(Outcome::kPortWriteFailed, "writing to the port failed");
        state = expectHeader && afterStart ? State::kPing : State::kReceive;
        break;
      }
    }
  }
}

}  // namespace cadrelle
