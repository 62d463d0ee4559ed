/*
 * Runs the whole receiver in a thread on one end of a pseudo-terminal while the test body plays
 * the sender on the other. A usual test calls Start, takes the first 'C' with ExpectStart, sends a
 * header and blocks, ends the batch and calls Finish. Timings and the output folder must be
 * changed before Start, because the new thread and its arguments take them from there. The thread
 * writes the exit code and both text streams without a lock, so they are read after Finish has
 * joined it.
 */
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <gmock/gmock.h>

#include "coredump/tests/receiver_fixture.h"

namespace cadrelle::testing {

// Gives the same bytes for the same seed, so a failure can be repeated. It stands outside the
// unnamed namespace because other test files declare it and link to it.
Bytes SomeBytes(std::size_t count, unsigned seed) {
  Bytes bytes(count);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of a generator of this kind repeat after a few
    // steps.
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

namespace {

TEST_F(ReceiverTest, LargeFileArrivesByteExactWithItsPadding) {
  // 307277 bytes make 300 full blocks and one holding the last 77 bytes. More than 255 blocks are
  // needed to make the one-byte block number wrap: the 256th block goes out as number 0.
  const Bytes content = SomeBytes(300 * 1024 + 77, 1);
  Start();
  ExpectStart();
  std::uint8_t letter = 0;
  std::string failure;
  ASSERT_TRUE(sender_.SendFile("dump.bin", content, kStx, true, 0x03, &letter, &failure)) << failure;
  EXPECT_EQ(letter, 'T');
  ASSERT_TRUE(sender_.EndBatch(&failure)) << failure;
  EXPECT_EQ(Finish(), kExitSuccess) << err_.str();
  EXPECT_EQ(Received("dump.bin"), PaddedTo(content, kStx));
  EXPECT_EQ(err_.str(), "");
  // One '#' per acknowledged block: the header and 301 data blocks.
  const std::string console = out_.str();
  // The empty header that ends the batch is acknowledged too, but adds no '#'.
  EXPECT_EQ(std::count(console.begin(), console.end(), '#'), 1 + 301);
}

class BlockTypeTest : public ReceiverTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(BlockTypeTest, EveryBlockSizeIsReceived) {
  const std::uint8_t type = GetParam();
  // Two and a half blocks, so that both full blocks and a padded last one occur at each size. For
  // kStx that is 2560 bytes, sent as three blocks and stored as 3072.
  const Bytes content = SomeBytes(BlockDataSize(type) * 2 + BlockDataSize(type) / 2, type);
  Start();
  ExpectStart();
  std::string failure;
  ASSERT_TRUE(sender_.SendFile("block.bin", content, type, true, std::nullopt, nullptr, &failure)) << failure;
  ASSERT_TRUE(sender_.EndBatch(&failure)) << failure;
  EXPECT_EQ(Finish(), kExitSuccess) << err_.str();
  EXPECT_EQ(Received("block.bin"), PaddedTo(content, type));
}

INSTANTIATE_TEST_SUITE_P(AllTypes, BlockTypeTest, ::testing::Values(kSoh, kStx, kStx10k, kStx24k));

// What the sender offers in its header, whether the receiver was started with -allowCrcSkip, and
// the letter that must follow the ACK.
struct CapabilityCase {
  std::optional<std::uint8_t> capability;
  bool allowCrcSkip;
  char letter;
};

class CapabilityTest : public ReceiverTest, public ::testing::WithParamInterface<CapabilityCase> {};

// Stops in the middle of a file without calling Finish. The fixture's destructor then closes the
// far end, which ends the waiting receiver, and joins its thread.
TEST_P(CapabilityTest, HeaderAckCarriesTheAgreedLetter) {
  const CapabilityCase& c = GetParam();
  Start(c.allowCrcSkip ? std::vector<std::string>{"-allowCrcSkip"} : std::vector<std::string>{});
  ExpectStart();
  sender_.SendHeader("cap.bin", c.capability);
  EXPECT_EQ(sender_.ReceiveBytes(2), (Bytes{kAck, static_cast<std::uint8_t>(c.letter)}));
  // With the skip agreed a block with a wrong checksum is taken; otherwise refused.
  sender_.SendBlock(kSoh, 1, SomeBytes(128, 3), BlockFault::kBadCrc);
  EXPECT_EQ(sender_.Receive(), c.letter == 'V' ? kAck : kNak);
}

// Skipping the checksum takes both sides: 0x04 without the option falls back to 'C', and the
// option with an offer of 0x02 still gives 'T'. Only 0x07 together with the option yields 'V'
// here.
INSTANTIATE_TEST_SUITE_P(Answers, CapabilityTest,
                         ::testing::Values(CapabilityCase{std::nullopt, false, 'C'}, CapabilityCase{0x01, false, 'S'},
                                           CapabilityCase{0x03, false, 'T'}, CapabilityCase{0x02, true, 'T'},
                                           CapabilityCase{0x04, false, 'C'}, CapabilityCase{0x07, true, 'V'}));

TEST_F(ReceiverTest, DamagedWrongAndRepeatedBlocksAreRecovered) {
  const Bytes first = SomeBytes(128, 4);
  const Bytes second = SomeBytes(128, 5);
  Start();
  ExpectStart();
  sender_.SendHeader("recover.bin");
  ASSERT_EQ(sender_.ReceiveBytes(2), (Bytes{kAck, 'C'}));
  sender_.SendBlock(kSoh, 1, first, BlockFault::kBadCrc);
  EXPECT_EQ(sender_.Receive(), kNak);
  // This block goes out with number 6 beside 254, the complement of 1, so the pair contradicts
  // itself although the CRC is right.
  sender_.SendBlock(kSoh, 1, first, BlockFault::kWrongNumber);
  EXPECT_EQ(sender_.Receive(), kNak);
  sender_.SendBlock(kSoh, 1, first);
  EXPECT_EQ(sender_.Receive(), kAck);
  sender_.SendBlock(kSoh, 1, first);  // our ACK was "lost": the same block again
  EXPECT_EQ(sender_.Receive(), kAck);
  sender_.SendBlock(kSoh, 2, second);
  EXPECT_EQ(sender_.Receive(), kAck);
  // The first EOT is answered with NAK and only the repeated one ends the file, so a single stray
  // byte on the line cannot cut a file short.
  sender_.SendEot();
  EXPECT_EQ(sender_.Receive(), kNak);
  sender_.SendEot();
  EXPECT_EQ(sender_.ReceiveBytes(2), (Bytes{kAck, 'C'}));
  std::string failure;
  ASSERT_TRUE(sender_.EndBatch(&failure)) << failure;
  EXPECT_EQ(Finish(), kExitSuccess) << err_.str();
  // Block 1 was sent four times but must be stored once. Both blocks are full, so the file is
  // exactly 256 bytes with no padding.
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(Received("recover.bin"), both);
}

TEST_F(ReceiverTest, BatchOfTwoFilesWithTheFirstRenamed) {
  const Bytes one = SomeBytes(1000, 6);
  const Bytes two = SomeBytes(3000, 7);
  // The -output name applies to the first file of the batch only; the second keeps the name from
  // its header.
  Start({"-output=renamed.bin"});
  ExpectStart();
  std::string failure;
  ASSERT_TRUE(sender_.SendFile("one.bin", one, kStx, true, std::nullopt, nullptr, &failure)) << failure;
  // The receiver sends its letter after the first header only, so here the sender goes straight
  // from the ACK to the data.
  ASSERT_TRUE(sender_.SendFile("two.bin", two, kStx, false, std::nullopt, nullptr, &failure)) << failure;
  ASSERT_TRUE(sender_.EndBatch(&failure)) << failure;
  EXPECT_EQ(Finish(), kExitSuccess) << err_.str();
  EXPECT_EQ(Received("renamed.bin"), PaddedTo(one, kStx));
  EXPECT_EQ(Received("two.bin"), PaddedTo(two, kStx));
  EXPECT_FALSE(std::filesystem::exists(outFolder_ / "one.bin"));
}

TEST_F(ReceiverTest, HeaderNameIsMadeSafe) {
  Start();
  ExpectStart();
  std::string failure;
  ASSERT_TRUE(sender_.SendFile("a/../b:c", SomeBytes(10, 8), kSoh, true, std::nullopt, nullptr, &failure)) << failure;
  ASSERT_TRUE(sender_.EndBatch(&failure)) << failure;
  EXPECT_EQ(Finish(), kExitSuccess);
  // Ten bytes fill one block of 128, padding included. A missing file would read as empty, so the
  // size also shows that the file was made under this name.
  EXPECT_EQ(Received("a____b_c").size(), 128u);
}

TEST_F(ReceiverTest, CancelAfterFirstFrameSendsFiveCans) {
  Start({"-cancel_after_frame=1"});
  ExpectStart();
  sender_.SendHeader("cancel.bin");
  // The header itself counts as the first frame: the CANs come in place of its ACK.
  EXPECT_EQ(sender_.ReceiveBytes(5), Bytes(5, kCan));
  EXPECT_EQ(Finish(), kExitTransferFailed);
  EXPECT_EQ(ErrorLines(), 1);
}

TEST_F(ReceiverTest, SenderCancelEndsTheRun) {
  Start();
  ExpectStart();
  sender_.SendHeader("cancel.bin");
  ASSERT_EQ(sender_.ReceiveBytes(2), (Bytes{kAck, 'C'}));
  // The letter has been read by now, so the cancel arrives where the receiver expects a data
  // block.
  sender_.SendCancel();
  EXPECT_EQ(Finish(), kExitTransferFailed);
  EXPECT_NE(err_.str().find("cancelled"), std::string::npos) << err_.str();
}

TEST_F(ReceiverTest, TenSilentStartsGiveUp) {
  // Shortened from the fixture's ten seconds, since the run has to sit through ten of these
  // time-outs.
  timings_.firstByteAfterStartMs = 100;
  Start();
  // Nine time-outs are each answered by NAK and a new 'C'; the tenth ends the run.
  Bytes expected;
  for (int i = 0; i < 9; ++i) expected.insert(expected.end(), {'C', kNak});
  expected.push_back('C');
  EXPECT_EQ(sender_.ReceiveBytes(expected.size()), expected);
  EXPECT_EQ(Finish(), kExitTransferFailed);
  EXPECT_NE(err_.str().find("too many errors"), std::string::npos) << err_.str();
  EXPECT_EQ(ErrorLines(), 1);
}

// A line that never goes quiet: each drain gives up after its limit and the run ends with an
// error, whether the noise was there before the start or began after the 'C'.
TEST_F(ReceiverTest, EndlessGarbageEndsTheRunAfterTheDrainLimit) {
  struct Case {
    const char* what;
    bool afterStart;
  };
  // Both rounds use one fixture, so the text streams are emptied each time. Start may assign a new
  // thread only because Finish joined the last one; assigning over a running thread would end the
  // program.
  for (const Case c : {Case{"after the 'C'", true}, Case{"from the first byte", false}}) {
    SCOPED_TRACE(c.what);
    timings_.drainLimitMs = 300;
    out_.str("");
    err_.str("");
    std::atomic<bool> stop{false};
    std::thread garbage;
    auto startGarbage = [&] {
      garbage = std::thread([&] {
        const std::vector<unsigned char> noise(64, 0xAA);
        while (!stop) {
          // Waits for room at most 20 ms at a time, so the loop still notices stop once the
          // receiver no longer reads and the line is full.
          pollfd line{pty_.farEnd(), POLLOUT, 0};
          if (poll(&line, 1, 20) == 1 && write(pty_.farEnd(), noise.data(), noise.size()) < 0) break;
        }
      });
    };
    if (!c.afterStart) startGarbage();
    Start();
    if (c.afterStart) {
      ExpectStart();
      startGarbage();
    }
    const int exitCode = Finish();
    // The noise has to outlast the receiver, so it is stopped after Finish. The join must come
    // before the end of the round, because the thread uses this round's local variables.
    stop = true;
    garbage.join();
    EXPECT_EQ(exitCode, kExitTransferFailed);
    EXPECT_NE(err_.str().find("never went quiet"), std::string::npos) << err_.str();
  }
}

// A standard YMODEM sender takes the capability answer for noise and waits for 'C': after a
// second of silence it gets one, for the first file's header and for each later one.
TEST_F(ReceiverTest, SilenceAfterAHeaderAckIsAnsweredWithC) {
  timings_.senderSilenceMs = 100;
  const Bytes one = SomeBytes(1000, 8);
  const Bytes two = SomeBytes(100, 9);
  Start();
  ExpectStart();
  std::string failure;
  sender_.SendHeader("one.bin", 0x03);
  // The test sends nothing after the header, so the third byte is the 'C' given for silence; 'T'
  // is the answer to the offer of 0x03.
  ASSERT_EQ(sender_.ReceiveBytes(3), (Bytes{kAck, 'T', 'C'}));
  // One data block, then the file's end: EOT, NAK, EOT, ACK C.
  auto sendOnlyBlock = [&](std::uint8_t type, const Bytes& data) {
    // Block numbers start again at 1 for each file, so the same helper serves both.
    sender_.SendBlock(type, 1, data);
    EXPECT_EQ(sender_.ReceiveBytes(1), Bytes{kAck});
    sender_.SendEot();
    EXPECT_EQ(sender_.ReceiveBytes(1), Bytes{kNak});
    sender_.SendEot();
    EXPECT_EQ(sender_.ReceiveBytes(2), (Bytes{kAck, 'C'}));
  };
  sendOnlyBlock(kStx, one);
  sender_.SendHeader("two.bin");
  // A later header gets no letter of its own; this 'C' comes from the silence.
  ASSERT_EQ(sender_.ReceiveBytes(2), (Bytes{kAck, 'C'}));
  sendOnlyBlock(kSoh, two);
  ASSERT_TRUE(sender_.EndBatch(&failure)) << failure;
  EXPECT_EQ(Finish(), kExitSuccess) << err_.str();
  EXPECT_EQ(Received("one.bin"), PaddedTo(one, kStx));
  EXPECT_EQ(Received("two.bin"), PaddedTo(two, kSoh));
}

TEST_F(ReceiverTest, ReadyByteIsAwaitedWithPing) {
  Start({"-ping=TRUE"});
  // A device announces itself until it is answered; anything else on the line is ignored.
  std::optional<std::uint8_t> answer;
  // Repeats because the receiver may not be listening yet when the first bytes go out. With 200 ms
  // for each answer, it gives up after about 20 seconds.
  for (int attempt = 0; attempt < 100 && !answer; ++attempt) {
    sender_.SendRaw({'x', 'U'});
    answer = sender_.Receive(200);
  }
  ASSERT_EQ(answer, std::optional<std::uint8_t>('C'));
  std::string failure;
  // An empty header right after the start is a batch without files, and that counts as success.
  ASSERT_TRUE(sender_.EndBatch(&failure)) << failure;
  EXPECT_EQ(Finish(), kExitSuccess);
}

TEST_F(ReceiverTest, OutputThatCannotBeCreatedCancels) {
  // The folder is taken away before Start, which copies its path into the arguments. The file then
  // has no parent folder, and the header is answered with CAN instead of ACK.
  outFolder_ /= "missing";
  std::filesystem::remove_all(outFolder_);
  Start();
  ExpectStart();
  sender_.SendHeader("x.bin");
  EXPECT_EQ(sender_.Receive(), kCan);
  EXPECT_EQ(Finish(), kExitTransferFailed);
  EXPECT_NE(err_.str().find("cannot create"), std::string::npos) << err_.str();
}

TEST_F(ReceiverTest, FailedWriteCancelsAndFails) {
  // A file-size limit below one block refuses the block's write (EFBIG, the signal ignored as
  // every program of the suite ignores it), as a full disk would. The output is a regular file:
  // a device is no place for a dump.
  struct sigaction ignore {};
  struct sigaction previousAction {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previousAction), 0);
  rlimit previousLimit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
  rlimit limited = previousLimit;
  limited.rlim_cur = 64;
  Start();
  ExpectStart();
  sender_.SendHeader("full.bin");
  ASSERT_EQ(sender_.ReceiveBytes(2), (Bytes{kAck, 'C'}));
  // Set only now, when the output file is already open, and for as short a time as possible: the
  // limit holds for the whole process, the test program included. One block of 128 bytes does not
  // fit under 64.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  sender_.SendBlock(kSoh, 1, SomeBytes(128, 9));
  // An expectation and not an assertion, because returning here would leave the file-size limit in
  // force for the tests that follow.
  EXPECT_EQ(sender_.ReceiveBytes(5), Bytes(5, kCan));
  setrlimit(RLIMIT_FSIZE, &previousLimit);
  sigaction(SIGXFSZ, &previousAction, nullptr);
  EXPECT_EQ(Finish(), kExitTransferFailed);
  EXPECT_NE(err_.str().find("cannot write"), std::string::npos) << err_.str();
  EXPECT_EQ(ErrorLines(), 1);
}

TEST_F(ReceiverTest, HungUpLineIsAReadFailure) {
  Start();
  // Waiting for the 'C' makes sure the port is open, so the hang-up meets a read and not the
  // opening.
  ExpectStart();
  pty_.CloseFarEnd();
  EXPECT_EQ(Finish(), kExitTransferFailed);
  EXPECT_NE(err_.str().find("reading the port failed"), std::string::npos) << err_.str();
}

TEST_F(ReceiverTest, LogFileIsNamedByTimeAndHoldsTheRun) {
  std::filesystem::create_directories(programFolder_);
  Start({"-debug_file_log_enable=1"});
  ExpectStart();
  std::string failure;
  ASSERT_TRUE(sender_.SendFile("logged.bin", SomeBytes(200, 10), kSoh, true, 0x03, nullptr, &failure)) << failure;
  ASSERT_TRUE(sender_.EndBatch(&failure)) << failure;
  ASSERT_EQ(Finish(), kExitSuccess);

  // The program folder is lower-cased in the text and found again on disk.
  const auto logFolder = programFolder_ / "logs" / "CORE_DUMP";
  ASSERT_TRUE(std::filesystem::is_directory(logFolder));
  std::vector<std::filesystem::path> logs(std::filesystem::directory_iterator(logFolder), {});
  ASSERT_EQ(logs.size(), 1u);
  // POSIX extended expressions: std::regex draws false warnings from g++ 12 at -O2.
  EXPECT_THAT(logs[0].filename().string(),
              ::testing::MatchesRegex("Log_QX_CORE_DUMP__[A-Z][a-z]{2}_[0-9]{2}_[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{2}_(AM|PM)[.]txt"));

  std::ifstream in(logs[0]);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(log, ::testing::ContainsRegex("^\\[[0-9]+-[0-9]+-[0-9]+/[0-9]+:[0-9]+:[0-9]+[.][0-9]+\\]       QX_CORE_DUMP:       "
                                          "QX Enter Cadrelle Main Function - start initing \n"))
      << log.substr(0, 200);
  // Looks for each line's presence, not its order. STATE_PING is logged although this run does not
  // ask for -ping.
  for (const char* line : {"Init done \n", "STATE_PING \n", "Got capability byte (0x3) \n", "Sending: ACK T \n",
                           "Received: EOT \n", "Sending: ACK C \n", "Final frame received.\n",
                           "Cool. Coredump Retrieved Gracefully\n", "qx Core Dump App Exit - Done\n \n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_NE(out_.str().find(line), std::string::npos) << line;  // the console has each line too
  }
  EXPECT_NE(out_.str().find("config file, enable_log == 1 \n"), std::string::npos);
}

}  // namespace
}  // namespace cadrelle::testing
