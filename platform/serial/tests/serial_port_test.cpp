/*
 * Exercises the serial calls end to end over a pty pair: the port under test opens the near end
 * through its COM7 link, and the test plays the device at the far end. The fixture owns the pair
 * and one handle; a test opens the port, sets time-outs or an event mask where it needs them, and
 * TearDown closes what is still open. With the time-outs all 0, a read ends only at its full
 * length, by an abort or on a failure, which is how several tests keep an operation pending.
 * Helper threads release calls that block the test's own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/serial/ports.h"
#include "platform/serial/serial.h"
#include "testing/pty_pair.h"
#include "platform/sync/wait.h"

namespace platform::serial {
namespace {

using korvo::testing::PtyPair;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Without flags the handle is a blocking one; FILE_FLAG_OVERLAPPED makes calls that cannot finish
// at once fail with ERROR_IO_PENDING instead.
HANDLE OpenPort(const std::string& name, DWORD flags = 0) {
  return CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, flags);
}

// TearDown runs before the members are destroyed, so the port is closed while the pty pair still
// exists. A test that closes port_ itself must give it a new handle or null, or TearDown closes it
// twice.
class SerialPortTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (port_ != nullptr) platform::CloseHandle(port_);
  }
  void Open(DWORD flags = 0) {
    port_ = OpenPort("\\\\.\\" + pty_.comName(), flags);
    // A failed ASSERT leaves only this helper, not the test: the test goes on with a null port_,
    // which the serial calls answer with ERROR_INVALID_HANDLE.
    ASSERT_NE(port_, nullptr) << "last error " << error::GetLastError();
  }
  void SetReadTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
    // The write totals stay 0, so writes have no time limit whatever the read settings are.
    COMMTIMEOUTS timeouts{interval, multiplier, constant, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
  }

  PtyPair pty_;
  HANDLE port_ = nullptr;
};

TEST_F(SerialPortTest, NamesResolveThroughTheRootTable) {
  for (const std::string name : {"\\\\.\\COM7", "COM7", "com7"}) {
    HANDLE port = OpenPort(name);
    ASSERT_NE(port, nullptr) << name;
    platform::CloseHandle(port);
  }
  HANDLE byPath = OpenPort(pty_.nearPath());
  ASSERT_NE(byPath, nullptr);
  platform::CloseHandle(byPath);
  // Each name fails for its own reason: COM8 has no link in the table, COM0 has a number that is
  // never valid, LPT1 has the wrong letters and COM7x has text after the number.
  for (const std::string missing : {"\\\\.\\COM8", "COM0", "LPT1", "COM7x"}) {
    EXPECT_EQ(OpenPort(missing), nullptr) << missing;
    EXPECT_EQ(error::GetLastError(), ERROR_FILE_NOT_FOUND) << missing;
  }
}

TEST_F(SerialPortTest, SecondOpenIsRefusedUntilTheFirstCloses) {
  Open();
  EXPECT_EQ(OpenPort(pty_.comName()), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_ACCESS_DENIED);
  platform::CloseHandle(port_);
  // The new handle replaces the closed one at once, so TearDown closes the second open and not the
  // first again.
  port_ = OpenPort(pty_.comName());
  EXPECT_NE(port_, nullptr);
}

TEST_F(SerialPortTest, CommStateIsKeptAndBadValuesRefused) {
  Open();
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  dcb.BaudRate = 921600;
  // Linux has no setting for DSR flow control or XonLim, so these two show that values the line
  // cannot apply are still given back as set.
  dcb.fOutxDsrFlow = 1;
  dcb.XonLim = 100;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DCB back{};
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, 921600u);
  EXPECT_EQ(back.fOutxDsrFlow, 1u);
  EXPECT_EQ(back.XonLim, 100);

  struct Bad {
    const char* what;
    void (*spoil)(DCB&);
  };
  const Bad cases[] = {
      {"rate", [](DCB& d) { d.BaudRate = 12345; }},
      {"byte size", [](DCB& d) { d.ByteSize = 9; }},
      {"parity", [](DCB& d) { d.Parity = 5; }},
      {"stop bits", [](DCB& d) { d.StopBits = 3; }},
      {"xon equals xoff", [](DCB& d) { d.fOutX = 1; d.XonChar = d.XoffChar = 17; }},
  };
  for (const Bad& bad : cases) {
    // Each case starts from the accepted settings and spoils one thing, so a refusal can only come
    // from that value.
    DCB spoiled = back;
    bad.spoil(spoiled);
    EXPECT_FALSE(SetCommState(port_, &spoiled)) << bad.what;
    EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER) << bad.what;
  }
  // A refused call must leave the earlier state in force: the 12345 of the first case must not
  // show up here.
  ASSERT_TRUE(GetCommState(port_, &dcb));
  EXPECT_EQ(dcb.BaudRate, 921600u);
}

TEST_F(SerialPortTest, ReadWithMaxIntervalReturnsWhatIsQueuedAtOnce) {
  Open();
  SetReadTimeouts(MAXDWORD, 0, 0);
  char buffer[16];
  // 99 is a value the read cannot give for a 16-byte buffer, so the 0 below proves that the count
  // was written.
  DWORD got = 99;
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);
  pty_.SendFromFar("abc");
  COMSTAT status{};
  // Bytes cross the pty in their own time and a read in this mode does not wait for them, so the
  // queue count is polled until all three are there, for 5 seconds at most.
  const auto until = steady_clock::now() + std::chrono::seconds(5);
  while (status.cbInQue < 3 && steady_clock::now() < until) ASSERT_TRUE(ClearCommError(port_, nullptr, &status));
  EXPECT_EQ(status.cbInQue, 3u);
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "abc");
}

TEST_F(SerialPortTest, FirstByteModeWaitsForDataOrTheConstant) {
  Open();
  SetReadTimeouts(MAXDWORD, MAXDWORD, 200);
  char buffer[16];
  DWORD got = 99;
  const auto start = steady_clock::now();
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);
  // The limit is 200 ms; 10 ms of slack allows for rounding between the clocks and timers
  // involved.
  EXPECT_GE(steady_clock::now() - start, milliseconds(190));

  SetReadTimeouts(MAXDWORD, MAXDWORD, 20000);
  // The bytes may arrive before the read starts or while it waits; either way they must end it.
  std::thread sender([this] { pty_.SendFromFar("xy"); });
  const auto waited = steady_clock::now();
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  sender.join();
  // The read returns with the first bytes that arrive, which may be the "x" alone.
  EXPECT_GE(got, 1u);
  // Well below the 20 s constant, so it was the data that ended the read and not the time-out.
  EXPECT_LT(steady_clock::now() - waited, std::chrono::seconds(10));
}

TEST_F(SerialPortTest, TotalTimeoutEndsABlockingReadWithWhatCame) {
  Open();
  // The total is 0 * 8 + 300 = 300 ms. Two of the eight bytes come, and the read succeeds with
  // those two when the time is up.
  SetReadTimeouts(0, 0, 300);
  pty_.SendFromFar("12");
  char buffer[8];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "12");
}

TEST_F(SerialPortTest, WriteReachesTheFarEnd) {
  Open();
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(port_, "hello", 5, &put, nullptr));
  EXPECT_EQ(put, 5u);
  ASSERT_TRUE(FlushFileBuffers(port_));
  const auto got = pty_.ReceiveAtFar(5, 5000);
  EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
}

// Operations after the first reach a running I/O thread, which takes over an operation nobody
// watches only a little after it started: its event must still be set, with nobody waiting in
// GetOverlappedResult.
TEST_F(SerialPortTest, LaterOverlappedReadsNobodyWaitsForCompleteWithTheEvent) {
  Open(FILE_FLAG_OVERLAPPED);
  SetReadTimeouts(0, 0, 0);
  OVERLAPPED record{};
  record.hEvent = sync::CreateEvent(true, false);
  // The record and its event are used again in each round. This works because starting a read
  // resets the event; one left set would end the next wait before the data came.
  for (const char* text : {"abcd", "efgh", "ijkl"}) {
    char buffer[4];
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &record));
    ASSERT_EQ(error::GetLastError(), ERROR_IO_PENDING);
    pty_.SendFromFar(text);
    ASSERT_EQ(sync::WaitForSingleObject(record.hEvent, 10000), WAIT_OBJECT_0) << text;
    // Asked without waiting: once the event is seen set, the outcome must already be in the
    // record.
    ASSERT_TRUE(GetOverlappedResult(port_, &record, &got, false)) << text;
    EXPECT_EQ(std::string(buffer, got), text);
  }
  platform::CloseHandle(record.hEvent);
}

// The hand-over timer set for a read its starter then waited for still runs when the next read
// starts: when it goes off, that read is too young to take, and must be taken when its own time
// comes, not left pending for ever.
TEST_F(SerialPortTest, AReadStartedWhileTheHandOverTimerRunsIsTakenOverInItsTurn) {
  Open(FILE_FLAG_OVERLAPPED);
  SetReadTimeouts(0, 0, 0);
  OVERLAPPED record{};
  record.hEvent = sync::CreateEvent(true, false);
  char buffer[4];
  DWORD got = 0;
  for (const char* text : {"abcd", "efgh"}) {  // the first starts the I/O thread
    ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &record));
    pty_.SendFromFar(text);
    // Waiting here makes this thread watch the line, so the read normally ends before its
    // hand-over time and leaves the timer running.
    ASSERT_TRUE(GetOverlappedResult(port_, &record, &got, true)) << text;
  }
  // Shorter than the 2 ms hand-over delay. Say the second read started at 0 ms and set the timer
  // for 2 ms: a third read started at 1 ms is due at 3 ms. The timer goes off at 2 ms, finds the
  // read too young, and must be set again for 3 ms.
  std::this_thread::sleep_for(milliseconds(1));
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &record));
  ASSERT_EQ(error::GetLastError(), ERROR_IO_PENDING);
  pty_.SendFromFar("ijkl");
  ASSERT_EQ(sync::WaitForSingleObject(record.hEvent, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetOverlappedResult(port_, &record, &got, false));
  EXPECT_EQ(std::string(buffer, got), "ijkl");
  platform::CloseHandle(record.hEvent);
}

TEST_F(SerialPortTest, OverlappedReadPendsThenCompletesWithTheEvent) {
  Open(FILE_FLAG_OVERLAPPED);
  SetReadTimeouts(0, 0, 0);  // wait for the full length
  OVERLAPPED record{};
  // Created already set, so the WAIT_TIMEOUT below can only come from the read having reset it.
  record.hEvent = sync::CreateEvent(true, true);  // starting the read resets it
  char buffer[4];
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &record));
  ASSERT_EQ(error::GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(sync::WaitForSingleObject(record.hEvent, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(GetOverlappedResult(port_, &record, &got, false));
  EXPECT_EQ(error::GetLastError(), ERROR_IO_INCOMPLETE);
  pty_.SendFromFar("wxyz");
  ASSERT_EQ(sync::WaitForSingleObject(record.hEvent, 10000), WAIT_OBJECT_0);
  // The operation has ended by now, so asking with wait returns its outcome without blocking.
  ASSERT_TRUE(GetOverlappedResult(port_, &record, &got, true));
  EXPECT_EQ(std::string(buffer, got), "wxyz");
  platform::CloseHandle(record.hEvent);
}

TEST_F(SerialPortTest, PurgeAbortsAPendingRead) {
  Open(FILE_FLAG_OVERLAPPED);
  OVERLAPPED record{};
  record.hEvent = sync::CreateEvent(true, false);
  char buffer[4];
  DWORD got = 0;
  // No time-outs were set, and a port starts with them all 0: this read waits for four bytes that
  // never come.
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &record));
  ASSERT_EQ(error::GetLastError(), ERROR_IO_PENDING);
  // The refused second read must not disturb the first, although it names the same record: the
  // abort below still finds the first one pending.
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &record));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER);  // one read at a time
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR));
  EXPECT_FALSE(GetOverlappedResult(port_, &record, &got, true));
  EXPECT_EQ(error::GetLastError(), ERROR_OPERATION_ABORTED);
  platform::CloseHandle(record.hEvent);
}

TEST_F(SerialPortTest, CommEventReportsReceivedCharacters) {
  Open(FILE_FLAG_OVERLAPPED);
  OVERLAPPED record{};
  record.hEvent = sync::CreateEvent(true, false);
  DWORD mask = 0;
  EXPECT_FALSE(WaitCommEvent(port_, &mask, &record));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER);  // no mask set yet
  // A pty keeps no change counters, so EV_ERR cannot occur here and the reported mask is EV_RXCHAR
  // alone.
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_ERR));
  ASSERT_FALSE(WaitCommEvent(port_, &mask, &record));
  ASSERT_EQ(error::GetLastError(), ERROR_IO_PENDING);
  pty_.SendFromFar("!");
  // A comm-event wait gives its result through the mask pointer passed at its start; the byte
  // count is required by the call but means nothing here.
  DWORD unused = 0;
  ASSERT_TRUE(GetOverlappedResult(port_, &record, &unused, true));
  EXPECT_EQ(mask, EV_RXCHAR);
  // While bytes are queued the next wait is satisfied at once.
  mask = 0;
  // The "!" was never read and is still queued, so this wait succeeds directly and does not become
  // pending.
  EXPECT_TRUE(WaitCommEvent(port_, &mask, &record));
  EXPECT_EQ(mask, EV_RXCHAR);
  platform::CloseHandle(record.hEvent);
}

TEST_F(SerialPortTest, SettingTheMaskOrTheEventReleasesAWaiter) {
  Open(FILE_FLAG_OVERLAPPED);
  OVERLAPPED record{};
  record.hEvent = sync::CreateEvent(true, false);
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  // 77 is no result this wait can give, so the 0 at the end shows that the mask change wrote it.
  DWORD mask = 77;
  ASSERT_FALSE(WaitCommEvent(port_, &mask, &record));
  DWORD unused = 0;
  // Someone else sets the event: the waiter returns, the wait still runs.
  std::thread setter([&] { sync::SetEvent(record.hEvent); });
  // It makes no difference whether the event is set before or during this call. Nothing has
  // completed the wait, so the result is ERROR_IO_INCOMPLETE and the operation stays in its slot.
  EXPECT_FALSE(GetOverlappedResult(port_, &record, &unused, true));
  EXPECT_EQ(error::GetLastError(), ERROR_IO_INCOMPLETE);
  setter.join();
  // Setting the same mask again is enough: the call itself releases the pending wait, not a change
  // of value.
  std::thread masker([&] { SetCommMask(port_, EV_RXCHAR); });
  masker.join();
  ASSERT_TRUE(GetOverlappedResult(port_, &record, &unused, true));
  EXPECT_EQ(mask, 0u);
  platform::CloseHandle(record.hEvent);
}

TEST_F(SerialPortTest, ATimeLimitedWaitLeavesTheOperationPendingWhenTimeRunsOut) {
  Open(FILE_FLAG_OVERLAPPED);
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  // hEvent may be null, so the time limit must also hold for a record that has no event to wait
  // on.
  for (const bool withEvent : {true, false}) {
    SCOPED_TRACE(withEvent ? "with an event" : "without an event");
    OVERLAPPED record{};
    if (withEvent) record.hEvent = sync::CreateEvent(true, false);
    DWORD mask = 77;
    ASSERT_FALSE(WaitCommEvent(port_, &mask, &record));
    DWORD unused = 0;
    // 0 ms only asks for the state and gives ERROR_IO_INCOMPLETE; a limit that runs out, as the 30
    // ms below, gives ERROR_WAIT_TIMEOUT.
    EXPECT_FALSE(GetOverlappedResultEx(port_, &record, &unused, 0, false));
    EXPECT_EQ(error::GetLastError(), ERROR_IO_INCOMPLETE);
    const auto start = steady_clock::now();
    EXPECT_FALSE(GetOverlappedResultEx(port_, &record, &unused, 30, false));
    EXPECT_EQ(error::GetLastError(), ERROR_WAIT_TIMEOUT);
    EXPECT_GE(steady_clock::now() - start, milliseconds(30));
    // Still pending: data that comes later completes it, and a second wait is refused meanwhile.
    DWORD other = 0;
    OVERLAPPED second{};
    EXPECT_FALSE(WaitCommEvent(port_, &other, &second));
    EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER);
    // The delay lets the timed wait normally begin before the byte arrives.
    std::thread sender([&] {
      sync::Sleep(20);
      pty_.SendFromFar("!");
    });
    EXPECT_TRUE(GetOverlappedResultEx(port_, &record, &unused, 5000, false));
    sender.join();
    EXPECT_EQ(mask, DWORD{EV_RXCHAR});
    char byte = 0;
    DWORD got = 0;
    OVERLAPPED read{};
    // Takes the byte out of the queue. Left there, it would satisfy the next round's WaitCommEvent
    // at once, and that round needs the wait to become pending.
    ASSERT_TRUE(ReadFile(port_, &byte, 1, &got, &read));
    EXPECT_EQ(byte, '!');
    if (record.hEvent != nullptr) platform::CloseHandle(record.hEvent);
  }
}

TEST_F(SerialPortTest, BlockingWaitIsReleasedFromAnotherThread) {
  Open();
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_CTS));
  DWORD mask = 77;
  std::thread releaser([&] {
    // Released either way: before the wait starts there is data, after it the mask change.
    sync::Sleep(50);
    SetCommMask(port_, EV_RXCHAR);
  });
  // No byte is sent and a pty reports no CTS changes, so only the mask change can end this wait.
  // It counts as a success with mask 0, which replaces the 77.
  EXPECT_TRUE(WaitCommEvent(port_, &mask, nullptr));
  releaser.join();
  EXPECT_EQ(mask, 0u);
}

// Runs `call`, which blocks, while another thread repeats `abort` until it returns (an abort
// that comes before the call has started ends nothing); the call's error, 0 when it succeeded.
DWORD ErrorOfReleasedCall(HANDLE port, const std::function<bool()>& call, bool (*abort)(HANDLE)) {
  // Written by the calling thread and read by the releaser, hence atomic. The releaser may call
  // `abort` once more after the call has returned, so the port must stay open until this function
  // has joined it.
  std::atomic<bool> returned{false};
  std::thread releaser([&] {
    while (!returned) {
      abort(port);
      std::this_thread::sleep_for(milliseconds(10));
    }
  });
  const bool succeeded = call();
  // Taken on the thread that made the call and before the join, so that nothing run in between can
  // replace it.
  const DWORD error = error::GetLastError();
  returned = true;
  releaser.join();
  return succeeded ? ERROR_SUCCESS : error;
}

TEST_F(SerialPortTest, AThreadBlockedInAnOperationIsReleasedByAnAbort) {
  struct Case {
    const char* name;
    bool overlapped;
    bool commEvent;  // else a read of more than ever comes
    bool (*abort)(HANDLE);
  };
  const Case cases[] = {
      {"blocking read, purge", false, false, [](HANDLE port) { return PurgeComm(port, PURGE_RXABORT); }},
      {"blocking read, cancel", false, false, CancelIo},
      {"blocking comm-event wait, cancel", false, true, CancelIo},
      {"overlapped read waited for, purge", true, false, [](HANDLE port) { return PurgeComm(port, PURGE_RXABORT); }},
      {"overlapped comm-event wait waited for, cancel", true, true, CancelIo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.overlapped ? FILE_FLAG_OVERLAPPED : 0);
    SetReadTimeouts(0, 0, 0);  // reads wait for the full length
    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
    OVERLAPPED record{};
    record.hEvent = c.overlapped ? sync::CreateEvent(true, false) : nullptr;
    OVERLAPPED* overlapped = c.overlapped ? &record : nullptr;
    char buffer[16];
    DWORD mask = 0;
    DWORD got = 0;
    // For an overlapped case the start only gives ERROR_IO_PENDING, and the blocking part is
    // GetOverlappedResult. An abort that falls between the two is not lost: the record then
    // already holds ERROR_OPERATION_ABORTED. An error other than pending is returned as it is.
    const auto call = [&] {
      const bool done = c.commEvent ? WaitCommEvent(port_, &mask, overlapped)
                                    : ReadFile(port_, buffer, sizeof buffer, &got, overlapped);
      if (done || !c.overlapped || error::GetLastError() != ERROR_IO_PENDING) return done;
      return GetOverlappedResult(port_, &record, &got, true);
    };
    EXPECT_EQ(ErrorOfReleasedCall(port_, call, c.abort), ERROR_OPERATION_ABORTED);
    if (record.hEvent != nullptr) {
      // An aborted operation must set its event too, or a thread waiting on the event alone would
      // never learn of it. The 0 ms limit checks that it is already set.
      EXPECT_EQ(sync::WaitForSingleObject(record.hEvent, 0), WAIT_OBJECT_0);
      platform::CloseHandle(record.hEvent);
    }
    platform::CloseHandle(port_);
    // The handle is closed, and after the last case no Open replaces it: null keeps TearDown from
    // closing it again.
    port_ = nullptr;
  }
}

TEST_F(SerialPortTest, AnOperationEndedInAWaitingThreadStillSetsItsEvent) {
  Open(FILE_FLAG_OVERLAPPED);
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  OVERLAPPED record{};
  record.hEvent = sync::CreateEvent(true, false);
  DWORD mask = 0;
  ASSERT_FALSE(WaitCommEvent(port_, &mask, &record));
  ASSERT_EQ(error::GetLastError(), ERROR_IO_PENDING);
  // A plain bool is enough: the waiter writes it, and this thread reads it only after the join.
  bool waited = false;
  std::thread waiter([&] {
    DWORD unused = 0;
    waited = GetOverlappedResult(port_, &record, &unused, true);
  });
  pty_.SendFromFar("!");
  // Two threads wait for the same operation in different ways, one for the event and one for the
  // result; its end must release both.
  EXPECT_EQ(sync::WaitForSingleObject(record.hEvent, 10000), WAIT_OBJECT_0);
  waiter.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(mask, EV_RXCHAR);
  platform::CloseHandle(record.hEvent);
}

TEST_F(SerialPortTest, ModemLinesOnAPtyAreRefusedAsInvalidFunction) {
  Open();
  for (DWORD function : {SETRTS, CLRRTS, SETDTR, CLRDTR}) {
    EXPECT_FALSE(EscapeCommFunction(port_, function)) << function;
    EXPECT_EQ(error::GetLastError(), ERROR_INVALID_FUNCTION) << function;
  }
  // 77 is no known function, which is a wrong argument (ERROR_INVALID_PARAMETER), unlike a known
  // function this device cannot carry out.
  EXPECT_FALSE(EscapeCommFunction(port_, 77));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER);
  const unsigned char off = 0;
  const unsigned char on = 0xFF;
  // A single 0 byte switches the insertion off, which Linux can honour by doing nothing; the 0xFF
  // asks for inserted bytes and is refused.
  EXPECT_TRUE(DeviceIoControl(port_, IOCTL_SERIAL_LSRMST_INSERT, &off, 1, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(DeviceIoControl(port_, IOCTL_SERIAL_LSRMST_INSERT, &on, 1, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(error::GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(SerialPortTest, ClosedFarEndFailsAPendingRead) {
  Open();
  // Closed before the read starts. The read has no time limit, so only noticing the hang-up can
  // end it.
  pty_.CloseFarEnd();
  char buffer[4];
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(error::GetLastError(), ERROR_GEN_FAILURE);
}

TEST_F(SerialPortTest, CallsOnOtherHandlesFailAsInvalidHandle) {
  // A valid handle of another kind, not only null, must be recognised as no port.
  HANDLE event = sync::CreateEvent(true, false);
  DCB dcb{};
  EXPECT_FALSE(GetCommState(event, &dcb));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(PurgeComm(nullptr, PURGE_RXCLEAR));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE);
  platform::CloseHandle(event);
}

TEST_F(SerialPortTest, EnumerationListsTheTableWithItsInfo) {
  const auto dev = pty_.root() / "dev";
  // COM12 leads to the same tty as COM7, and both are listed: only the system's own devices are
  // dropped when a table entry already points at them.
  std::filesystem::create_symlink(pty_.nearPath(), dev / "COM12");
  std::filesystem::create_symlink("/nonexistent/tty", dev / "COM3");  // gone: not present
  // The CRLF line ends check that \r does not reach the values. The temporary stream closes at the
  // end of the statement, so the file is complete before the listing.
  std::ofstream(dev / "COM12.info") << "FriendlyName=Korvo Modem\r\nClass=Modem\r\n";
  const auto ports = EnumeratePorts();
  // At least two and not exactly two: the machine's real serial devices follow the table's ports.
  ASSERT_GE(ports.size(), 2u);
  EXPECT_EQ(ports[0].portName, "COM7");
  EXPECT_EQ(ports[0].friendlyName, "Communications Port (COM7)");
  EXPECT_EQ(ports[0].deviceClass, "Ports");
  EXPECT_EQ(ports[1].portName, "COM12");
  EXPECT_EQ(ports[1].friendlyName, "Korvo Modem");
  EXPECT_EQ(ports[1].deviceClass, "Modem");
  EXPECT_EQ(ports[1].devicePath, std::filesystem::canonical(pty_.nearPath()).string());
  for (const auto& port : ports) EXPECT_NE(port.portName, "COM3");
}

}  // namespace
}  // namespace platform::serial
