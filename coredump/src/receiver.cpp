/*
 * Receives a batch of files over the serial link as a state machine. Run calls one method per
 * state, and the Step it returns names the next state or carries the final Result. Receive reads a
 * frame into frame_, the header or data handler checks it and opens or writes the output file, and
 * AfterBlock turns the handler's verdict into an acknowledgement, an error round or the end. The
 * block number, the error budget and the flags about what was sent last carry the exchange from
 * one state to the next.
 */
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
// Must stay at least 5 bytes above the largest size frame::DataSize returns, as ReadFrame puts a
// whole frame into a buffer of this size.
constexpr std::size_t kFrameBufferSize = 25600;
constexpr auto kProgressShowInterval = std::chrono::milliseconds(100);

// Strips the trailing line breaks of the system's message so it can end a one-line error detail.
std::string SystemErrorText(DWORD code) {
  std::string text = platform::error::MessageTextUtf8(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string NeverQuietText(DWORD limitMs) {
  return "the line never went quiet: bytes kept arriving for " + std::to_string(limitMs) + " ms of draining";
}

// Link, log and options are held by reference and must outlive the receiver. The options are also
// written to: outputName is cleared once the first file is open.
Receiver::Receiver(SerialLink& link, Logger& log, Options& options, const Timings& timings)
    : link_(link), log_(log), options_(options), timings_(timings), frame_(kFrameBufferSize),
      cancelCounter_(options.cancelAfterFrame) {}

Receiver::~Receiver() { CloseOutput(); }

// Clearing the handle makes a second call harmless: End, a new header block and the destructor may
// all come here for the same file.
void Receiver::CloseOutput() {
  if (output_ != nullptr) platform::CloseHandle(output_);
  output_ = nullptr;
}

// Common exit of the run: the file is closed and pending progress marks are flushed before the
// caller sees the result.
Result Receiver::End(Outcome outcome, std::string detail) {
  CloseOutput();
  log_.console() << std::flush;
  return {outcome, std::move(detail), received_};
}

bool Receiver::Send(std::initializer_list<std::uint8_t> bytes) {
  return link_.Write(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

// Reads in two steps because the first byte decides how much follows. The caller picks the wait
// for that byte; the remainder gets the shorter frameRestMs. A block is checked here for
// completeness only, its number and CRC being left to the handlers.
Receiver::Frame Receiver::ReadFrame(DWORD firstByteTimeoutMs) {
  using Kind = Frame::Kind;
  ReadOutcome first = link_.ReadTimed(frame_.data(), 1, 1, firstByteTimeoutMs);
  if (first.failed) return {Kind::kPortFailed, 0, first.error};
  if (first.count == 0) {
    log_.Log("READ_NO_DATA \n");
    return {Kind::kNoData};
  }
  if (frame_[0] == kEot) {
    log_.Log("READ_EOT \n");
    return {Kind::kEot};
  }
  const int dataSize = frame::DataSize(frame_[0]);
  if (dataSize == 0) {
    // Two CANs in a row are the sender giving up; a single one is line noise.
    if (frame_[0] == kCan) {
      ReadOutcome second = link_.ReadTimed(frame_.data() + 1, 1, 1, timings_.frameRestMs);
      if (!second.failed && second.count == 1 && frame_[1] == kCan) {
        log_.Log("Received: CAN \n");
        return {Kind::kPeerCancel};
      }
    }
    log_.Log("READ_WRONG_DATA \n");
    return {Kind::kWrongData};
  }
  // Besides the data, a frame has its first byte, the block number, the complement and two CRC
  // bytes. For 128 data bytes, 132 are still to come and the reported length is 133.
  const DWORD rest = static_cast<DWORD>(dataSize) + 4;
  ReadOutcome tail = link_.ReadTimed(frame_.data() + 1, rest, rest, timings_.frameRestMs);
  if (tail.failed) return {Kind::kPortFailed, 0, tail.error};
  if (tail.count < rest) {
    log_.Log("READ_TIME_OUT \n");
    return {Kind::kTimeOut};
  }
  return {Kind::kBlock, std::size_t{rest} + 1};
}

std::span<const std::uint8_t> Receiver::Block(std::size_t frameLength) const {
  return std::span<const std::uint8_t>(frame_.data(), frameLength);
}

bool Receiver::CheckBlockNumber(std::size_t frameLength) const {
  if (frame::NumberIs(Block(frameLength), expectedNumber_)) return true;
  log_.Log(Format("Failure: Count wrong (%x:%x) vs (%x,%x) \n", expectedNumber_, expectedComplement_, frame_[1],
                  frame_[2]));
  return false;
}

bool Receiver::CheckFrameCrc(std::size_t frameLength) const {
  const frame::CrcCheck check = frame::CheckCrc(Block(frameLength));
  if (check.ok) return true;
  log_.Log(Format("Failure: CRC wrong (%x:%x) vs (%x:%x) \n", check.computed >> 8, check.computed & 0xFF,
                  check.receivedHigh, check.receivedLow));
  return false;
}

// The sender sends a block again when it missed our ACK: it is the block before the one
// expected, intact. It is acknowledged again and not written twice.
bool Receiver::IsRepeatOfLastBlock(std::size_t frameLength) const {
  // The subtraction is done in int, so the cast is what wraps it: when 0 is expected after block
  // 255, the predecessor is 255 and not -1.
  if (!frame::NumberIs(Block(frameLength), static_cast<std::uint8_t>(expectedNumber_ - 1))) return false;
  return (offersCrcSkip_ && options_.allowCrcSkip) || CheckFrameCrc(frameLength);
}

// Starts a file, or ends the batch when the name is empty. The numbering restarts at 0:255 before
// the check, and the CRC is checked even if a skip was agreed. The previous file is closed only
// after the new header has passed both checks.
Receiver::Handled Receiver::HandleHeaderBlock(std::size_t frameLength) {
  expectedNumber_ = 0;
  expectedComplement_ = 255;
  if (!CheckBlockNumber(frameLength) || !CheckFrameCrc(frameLength)) return Handled::kFailed;
  CloseOutput();
  const frame::Header header = frame::ReadHeader(frame::Data(Block(frameLength)));
  // A header without a capability byte leaves the flags of an earlier header in force.
  if (header.capability) {
    const std::uint8_t capability = *header.capability;
    log_.Log(Format("Got capability byte (0x%x) \n", capability));
    canModeS_ = (capability & 0x01) != 0;
    canModeT_ = (capability & 0x02) != 0;
    offersCrcSkip_ = (capability & 0x04) != 0;
  }
  // A name from the command line is used as given; only the sender's name goes through
  // SanitizeFileName.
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
  // Data blocks start at 1:254. Both bytes wrap together, so their sum stays 255: block 255 goes
  // with 0, and the next one is 0:255 again.
  ++expectedNumber_;
  --expectedComplement_;
  return Handled::kAccepted;
}

Receiver::Handled Receiver::HandleDataBlock(std::size_t frameLength) {
  // Tested before the number check, which would otherwise send a repeat to the error path and use
  // up error budget.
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
  const DWORD dataSize = static_cast<DWORD>(frameLength - frame::kOverhead);
  DWORD written = 0;
  // The data starts after the first byte, the number and its complement. A short write counts as a
  // failure, so an accepted block is on file in full.
  if (!platform::fs::WriteFile(output_, frame_.data() + 3, dataSize, &written) || written != dataSize) {
    const DWORD error = platform::error::GetLastError();
    log_.Log(Format("Failure: writing %s failed: error %u \n", outputName_.c_str(), error));
    fileFailure_ = "cannot write " + outputName_ + ": " + SystemErrorText(error);
    return Handled::kWriteFailed;
  }
  // Counted after the write, so repeated blocks do not add to the total.
  received_ += dataSize;
  ++expectedNumber_;
  --expectedComplement_;
  return Handled::kAccepted;
}

// Runs once per acknowledgement, header and repeated blocks included, so the block number shown
// can be higher than the number of data blocks written.
void Receiver::ReportProgress() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now();
  ++blockCount_;
  if (blockCount_ == 1) firstBlockAt_ = windowStart_ = now;
  const long long elapsed = duration_cast<milliseconds>(now - firstBlockAt_).count();
  // The first block sets the starting time itself, so its elapsed time is 0 and no rate can be
  // divided out. Later, 1048576 bytes in 4000 ms give 1048576 * 1000 / 1024 / 4000 = 256.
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
  // The window restarts after the message, which spaces these lines more than ten seconds apart.
  if (duration_cast<milliseconds>(now - windowStart_).count() > 10000) {
    log_.Log(Format("reading data ....(received %d bytes)\n", static_cast<int>(received_)));
    windowStart_ = now;
  }
}

// An empty return means the line went quiet and the caller may go on; otherwise the output is
// already closed and the result has to be passed up.
std::optional<Result> Receiver::DrainPort() {
  const ReadOutcome drained = link_.Drain(timings_.drainIdleMs, timings_.drainLimitMs);
  if (drained.failed) return PortReadFailed(drained.error);
  if (drained.neverQuiet) {
    log_.Log("Draining: the line never went quiet \n");
    return End(Outcome::kLineNeverQuiet, NeverQuietText(timings_.drainLimitMs));
  }
  return std::nullopt;
}

std::optional<Result> Receiver::SendOrEnd(std::initializer_list<std::uint8_t> bytes) {
  if (Send(bytes)) return std::nullopt;
  return End(Outcome::kPortWriteFailed, "writing to the port failed");
}

Result Receiver::PortReadFailed(DWORD error) {
  log_.Log(Format("ReadFile error: %d \n", static_cast<int>(error)));
  return End(Outcome::kReadFailed, "reading the port failed: " + SystemErrorText(error));
}

Result Receiver::Run() {
  State state = State::kStart;
  for (;;) {
    Step step;
    switch (state) {
      case State::kStart: step = Start(); break;
      case State::kWaitReady: step = WaitReady(); break;
      case State::kPing: step = Ping(); break;
      case State::kReceive: step = Receive(); break;
      case State::kAck: step = Acknowledge(); break;
      case State::kNak: step = NegativeAcknowledge(); break;
      case State::kAckC: step = AcknowledgeWithStart(); break;
      case State::kError: step = RecoverFromError(); break;
    }
    // Checked before `next`, which Stop fills with a placeholder state.
    if (step.end) return std::move(*step.end);
    state = step.next;
  }
}

Receiver::Step Receiver::Start() {
  log_.Log("STATE_START \n");
  // One unit is spent per silent read, so 60 reads of the default 1000 ms give the sender about a
  // minute.
  readyCounter_ = 60;
  return GoTo(options_.waitForPing ? State::kWaitReady : State::kPing);
}

Receiver::Step Receiver::WaitReady() {
  log_.Log("STATE_WAIT_RDY \n");
  std::uint8_t byte = 0;
  const ReadOutcome read = link_.ReadTimed(&byte, 1, 1, timings_.readyIdleMs);
  if (read.failed) return Stop(PortReadFailed(read.error));
  if (read.count == 1 && byte == kReady) return GoTo(State::kPing);
  // The countdown runs only when nothing arrived: a byte other than 'U' is dropped without
  // shortening the wait.
  if (read.count == 0 && --readyCounter_ == 0) {
    log_.Log("STATE_WAIT_RDY:Timeout \n");
    return Stop(End(Outcome::kNoReadySignal, "the ready byte never came"));
  }
  return GoTo(State::kWaitReady);
}

Receiver::Step Receiver::Ping() {
  log_.Log("STATE_PING \n");
  // Leftover bytes must go before the 'C' is sent, or they would be read as the start of the
  // sender's answer.
  if (std::optional<Result> ended = DrainPort()) return Stop(std::move(*ended));
  if (std::optional<Result> ended = SendOrEnd({kStart})) return Stop(std::move(*ended));
  expectHeader_ = true;
  afterStart_ = true;
  return GoTo(State::kReceive);
}

Receiver::Step Receiver::Receive() {
  log_.Log("STATE_RECEIVE \n");
  // With the default timings this is 1 s when a 'C' may still be owed, 3 s after Ping's 'C' and 10
  // s otherwise.
  const Frame frame = ReadFrame(startDue_     ? timings_.senderSilenceMs
                                : afterStart_ ? timings_.firstByteAfterStartMs
                                              : timings_.firstByteMs);
  if (frame.kind == Frame::Kind::kNoData && startDue_) {
    // The modem goes on after the capability answer; a standard YMODEM sender reads it as
    // noise and waits for the 'C' of its data phase.
    startDue_ = false;
    // This silence is expected, so it costs no error budget. With startDue_ cleared, a second
    // silence is an ordinary error.
    log_.Log("Sender silent after the header's ACK: Sending: C \n");
    if (std::optional<Result> ended = SendOrEnd({kStart})) return Stop(std::move(*ended));
    return GoTo(State::kReceive);
  }
  // Anything other than silence settles the question of the owed 'C', even a damaged frame.
  startDue_ = false;
  switch (frame.kind) {
    case Frame::Kind::kBlock:
      return AfterBlock(expectHeader_ ? HandleHeaderBlock(frame.length) : HandleDataBlock(frame.length));
    case Frame::Kind::kEot: {
      log_.Log("Received: EOT \n");
      // The first EOT is answered with NAK to make the sender confirm it; the second is taken as
      // the real end of the file. An accepted block in between starts the count over.
      const State next = eotAnswered_ ? State::kAckC : State::kNak;
      eotAnswered_ = true;
      return GoTo(next);
    }
    case Frame::Kind::kPortFailed:
      return Stop(PortReadFailed(frame.error));
    case Frame::Kind::kPeerCancel:
      return Stop(End(Outcome::kCancelledByPeer, "the sender cancelled the transfer"));
    case Frame::Kind::kNoData:
    case Frame::Kind::kWrongData:
    case Frame::Kind::kTimeOut:
      break;
  }
  return GoTo(State::kError);
}

Receiver::Step Receiver::AfterBlock(Handled handled) {
  switch (handled) {
    case Handled::kAccepted:
      // Refilled by each good block, repeats included, so the budget limits errors in a row rather
      // than errors in the whole run.
      errorBudget_ = 9;
      // Has to be copied before expectHeader_ is cleared below; Acknowledge uses it to decide
      // whether a 'C' may be owed.
      headerJustAccepted_ = expectHeader_;
      // The mode letter goes out with the first header of the run; later headers get a plain ACK.
      if (expectHeader_ && !firstHeaderAcked_) ackWithLetter_ = true;
      expectHeader_ = false;
      afterStart_ = false;
      eotAnswered_ = false;
      return GoTo(State::kAck);
    case Handled::kRepeated:
      errorBudget_ = 9;
      return GoTo(State::kAck);
    case Handled::kFinal:
      log_.Log("Send last ACK \n");
      log_.Log("Cool. Coredump Retrieved Gracefully\n");
      if (std::optional<Result> ended = SendOrEnd({kAck})) return Stop(std::move(*ended));
      return Stop(End(Outcome::kRetrieved));
    case Handled::kFileFailed:
      log_.Log("Could not open output file! \n");
      Send({kCan});
      return Stop(End(Outcome::kFileFailed, fileFailure_));
    case Handled::kWriteFailed:
      // The run ends whether or not the sender gets these, so the result of the send is not looked
      // at.
      Send({kCan, kCan, kCan, kCan, kCan});
      return Stop(End(Outcome::kFileFailed, fileFailure_));
    case Handled::kFailed:
      break;
  }
  return GoTo(State::kError);
}

Receiver::Step Receiver::Acknowledge() {
  // Tested before the ACK and counted down after it. With cancelAfterFrame = 3, two frames are
  // acknowledged (3 to 2, 2 to 1) and the third is handled but answered with CANs. Header blocks
  // count as frames, and 0 never matches.
  if (cancelCounter_ == 1) {
    Send({kCan, kCan, kCan, kCan, kCan});
    log_.Log("Sending: CAN \n");
    return Stop(End(Outcome::kCancelled,
                    "cancelled after frame " + std::to_string(options_.cancelAfterFrame) + " as asked"));
  }
  ReportProgress();
  startDue_ = headerJustAccepted_;
  headerJustAccepted_ = false;
  if (ackWithLetter_) {
    // The first mode that applies wins. Capability 0x05 gives 'V' if the CRC skip is allowed and
    // 'S' if not, 0x03 gives 'T', and no known bit gives 'C'.
    const std::uint8_t letter = offersCrcSkip_ && options_.allowCrcSkip ? 'V' : canModeT_ ? 'T' : canModeS_ ? 'S' : 'C';
    if (letter == 'V') log_.Log("**WARNING** Turning off crc checking \n");
    log_.Log(Format("Sending: ACK %c \n", letter));
    if (std::optional<Result> ended = SendOrEnd({kAck, letter})) return Stop(std::move(*ended));
    // The 'C' went out with this ACK, so none is owed. After 'V', 'T' or 'S', startDue_ stays set
    // and Receive sends one if the sender keeps silent.
    if (letter == kStart) startDue_ = false;
    ackWithLetter_ = false;
    firstHeaderAcked_ = true;
  } else {
    log_.Log("Sending: ACK \n");
    if (std::optional<Result> ended = SendOrEnd({kAck})) return Stop(std::move(*ended));
  }
  if (cancelCounter_ > 0) --cancelCounter_;
  afterStart_ = false;
  return GoTo(State::kReceive);
}

Receiver::Step Receiver::NegativeAcknowledge() {
  log_.Log("Sending: NAK \n");
  if (std::optional<Result> ended = SendOrEnd({kNak})) return Stop(std::move(*ended));
  afterStart_ = false;
  return GoTo(State::kReceive);
}

// The ACK closes the file and the 'C' asks for the next header. afterStart_ stays false despite
// the 'C', so the long wait applies and an error is followed by another read, not by a return to
// Ping.
Receiver::Step Receiver::AcknowledgeWithStart() {
  log_.Log("Sending: ACK C \n");
  if (std::optional<Result> ended = SendOrEnd({kAck, kStart})) return Stop(std::move(*ended));
  expectHeader_ = true;
  afterStart_ = false;
  eotAnswered_ = false;
  return GoTo(State::kReceive);
}

Receiver::Step Receiver::RecoverFromError() {
  log_.Log(Format("STATE_ERR (%d) \n", errorBudget_));
  // Starting from 9, nine errors in a row are answered with a NAK and the tenth ends the run.
  if (errorBudget_ < 1) {
    log_.Log("Giving up because of too many errors! \n");
    return Stop(End(Outcome::kGaveUp, "giving up because of too many errors"));
  }
  --errorBudget_;
  // The remains of a damaged frame are thrown away first, so they are not taken for the beginning
  // of the repeated one.
  if (std::optional<Result> ended = DrainPort()) return Stop(std::move(*ended));
  log_.Log("Sending NAK \n");
  if (std::optional<Result> ended = SendOrEnd({kNak})) return Stop(std::move(*ended));
  // While the opening 'C' has brought no valid header, it is sent again; later the NAK alone asks
  // for the repeat.
  return GoTo(expectHeader_ && afterStart_ ? State::kPing : State::kReceive);
}

}  // namespace cadrelle
