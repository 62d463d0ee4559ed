// Sessions and channels end to end: the library in this process, the scripted modem on a pty.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "phy/kalvex_errno.h"
#include "phy/phy_session.h"
#include "phy/transport_table.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/fs/paths.h"
#include "session_fixture.h"
#include "testing/peer_process.h"
#include "transport/channel_handle.h"
#include "trace/trace.h"
#include "transport/channel_ops.h"

namespace {

using kalvex::testing::SessionTest;

// One rule per line, the command and then its reply. Backslashes are doubled so that the modem
// gets the two characters \r and unescapes them itself; only the closing \n is a real line end. A
// | cuts a reply into pieces and ~60: delays the piece after it. Commands that no rule lists are
// used too, so a test can't take this table for everything the modem answers.
constexpr const char* kRules =
    "exact at+cgmr => \\r\\n+CGMR: 1.0\\r\\n\\r\\nOK\\r\\n\n"
    "exact at+split => \\r\\n+CGMR: 1.0\\r\\n|~60:\\r\\nOK\\r\\n\n"
    "exact at+bad => \\r\\nERROR\\r\\n\n"
    "exact at+long => \\r\\n0123456789ABCDEFGHIJ\\r\\n\\r\\nOK\\r\\n\n"
    "exact at+silent => withhold\n"
    "exact at+late => ~900:\\r\\n+CRING: VOICE\\r\\n\n"
    "exact at+slow => \\r\\n+SLOW: 1\\r\\n|~900:\\r\\nOK\\r\\n\n"
    "exact at+ring => \\r\\nOK\\r\\n|~60:\\r\\n+CRING: VOICE\\r\\n\n";

// Sends take their priority inside the handle, not as an argument, so the int from Open is made
// unsigned and combined with it here.
std::uint32_t WithPrio(int handle, std::uint32_t priority) {
  return kalvex::WithPriority(static_cast<std::uint32_t>(handle), priority);
}

// A transport session whose start runs out of pool after its thread, event and lock were made
// (room for the transmit rings and the thread's stack, none for channel 0's receive ring) takes
// all of them down again: no pool block, named object or open channel stays behind.
TEST_F(SessionTest, TransportStartThatRunsOutOfPoolLeavesNothingBehind) {
  // With its 8-byte header a filler block costs 1,032 bytes, so at most 10,160 of them fit into
  // the 10,485,760-byte pool. Filling until the allocation returns null makes the count a measure
  // of the free space, which the end of the test compares against.
  constexpr std::uint32_t kBlock = 1024;
  std::vector<void*> filler;
  for (void* block = kalvex_shared_malloc(kBlock); block != nullptr; block = kalvex_shared_malloc(kBlock)) {
    filler.push_back(block);
  }
  const std::size_t blocksFree = filler.size();
  ASSERT_GT(blocksFree, 100u);
  // Three 10,240-byte transmit rings and a 5,120-byte stack fit into 36 KB, a 10,240-byte ring more does not.
  for (int i = 0; i < 36; ++i) {
    // The newest blocks go first because, allocated one after another, they lie side by side, and
    // the pool joins free neighbours when it allocates. That gives one run of 36 * 1,032 = 37,152
    // bytes. The three transmit rings and the stack take 35,872 of it with their headers, and the
    // 1,280 left can't hold a receive ring.
    kalvex_shared_mfree(filler.back());
    filler.pop_back();
  }
  constexpr std::uint32_t kSession = 9;
  // Called directly, with no modem started and no port open, so the pool is what makes the start
  // fail. Here 0 means failure.
  EXPECT_EQ(kalvex::TransportSessionInit(kSession), 0);
  const kalvex::tp_session_record& tp = kalvex_tp_sessions()[kSession];
  EXPECT_EQ(tp.initialised, 0u);
  EXPECT_EQ(tp.channel_mask, 0u);
  EXPECT_EQ(tp.tx_thread_stack, 0u);
  // The object names end in the session number. Opening by name finds an object only while some
  // handle keeps it alive, so null shows that the failed start closed its own. A handle the test
  // does get is closed at once, or the test itself would keep the object alive.
  for (const char* name : {"rx_tx_sync_9", "tx_prio0_revt_9"}) {
    HANDLE left = platform::ipc::OpenEvent(name);
    EXPECT_EQ(left, nullptr) << name;
    if (left != nullptr) platform::CloseHandle(left);
  }
  HANDLE lock = platform::ipc::OpenMutex("tx_prio0_sema_9");
  EXPECT_EQ(lock, nullptr);
  if (lock != nullptr) platform::CloseHandle(lock);

  // The same fill is repeated from the same state. A 10,240-byte ring left allocated would cost
  // about ten filler blocks, so the counts would differ.
  for (void* block : filler) kalvex_shared_mfree(block);
  filler.clear();
  for (void* block = kalvex_shared_malloc(kBlock); block != nullptr; block = kalvex_shared_malloc(kBlock)) {
    filler.push_back(block);
  }
  EXPECT_EQ(filler.size(), blocksFree) << "pool blocks stayed behind";
  for (void* block : filler) kalvex_shared_mfree(block);
}

TEST_F(SessionTest, CommandReplyWholeAndSplitAcrossReadsGivesOneOkWithTheWholeText) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  // Opening sends commands of its own before the caller's first one: the channel mode question,
  // then ate0, which turns the modem's echo off. In the string, \r ends the first command and ate0
  // starts the next.
  EXPECT_TRUE(modem_->WaitJournal("at@gticom:gti_channel_config[0,9].ch_mode??\rate0\r"));
  for (const char* command : {"at+cgmr", "at+split"}) {
    // A length of -1 makes the send measure the string. The result counts the caller's characters,
    // not the carriage return that the journal below shows was added.
    ASSERT_EQ(KALVEX_send(session, command, -1), static_cast<int>(std::strlen(command)));
    char reply[200] = {};
    // For at+split the first line arrives ahead of the OK by a pause. The receive has to hold it
    // until the final response is there, otherwise this call would return half a reply.
    EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), 0) << command;
    EXPECT_STREQ(reply, "\r\n+CGMR: 1.0\r\n\r\nOK\r\n") << command;
  }
  EXPECT_TRUE(modem_->WaitJournal("at+cgmr\rat+split\r"));
  char reply[200] = {};
  ASSERT_EQ(KALVEX_send(session, "at+bad", -1), 6);
  // An ERROR final gives -2, and its text is still handed over.
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), -2);
  EXPECT_STREQ(reply, "\r\nERROR\r\n");
}

TEST_F(SessionTest, ReplyLargerThanTheBufferComesInParts) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  ASSERT_GT(KALVEX_send(session, "at+long", -1), 0);
  char part[9] = {};
  // Nine bytes hold eight characters and the terminator: \r\n and 012345. The result -3 says that
  // more is waiting. The next receive continues at the 6, so nothing is lost or repeated, and only
  // the part with the end of the reply returns 0.
  EXPECT_EQ(KALVEX_recv(session, part, sizeof part), -3);
  EXPECT_STREQ(part, "\r\n012345");
  char rest[200] = {};
  EXPECT_EQ(KALVEX_recv(session, rest, sizeof rest), 0);
  EXPECT_STREQ(rest, "6789ABCDEFGHIJ\r\n\r\nOK\r\n");
}

TEST_F(SessionTest, RefusalsSetTheirErrorNumbers) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  struct Case {
    const char* data;
    int error;
  } cases[] = {{"xt", kalvex::KALVEX_ERR_NO_AT_PREFIX}, {"at@5x", kalvex::KALVEX_ERR_EXPLICIT_CHANNEL}};
  for (const Case& c : cases) {
    EXPECT_EQ(KALVEX_send(session, c.data, -1), -1) << c.data;
    EXPECT_EQ(KALVEX_errno(), c.error) << c.data;
  }
  // A second open of the same port by the process that owns the session is refused. From another
  // process the same call attaches instead and returns the session number.
  EXPECT_EQ(Open(), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_ALREADY_CONNECTED);
  EXPECT_EQ(KALVEX_set_timeout(session, 0), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_INVALID_TIMEOUT);
  // The top four bits of a handle are the channel and the low bits the session, so this is channel
  // 1 of session 7, which was never opened.
  EXPECT_EQ(KALVEX_send(0x10000000u | 7u, "at", -1), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_INVALID_CHANNEL_ID);
  EXPECT_STREQ(KALVEX_err_string(19), "Error in last error - memory may be corrupted");
  EXPECT_STREQ(KALVEX_err_string(-1), "Error in last error - memory may be corrupted");
  EXPECT_STREQ(KALVEX_err_string(13), "Already connected to COM port");
}

TEST_F(SessionTest, TimeOutFreesTheTransmitThreadForTheNextCommand) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  ASSERT_EQ(KALVEX_set_timeout(session, 300), 0);
  ASSERT_GT(KALVEX_send(session, "at+silent", -1), 0);
  // This send returns while the first command is still unanswered: the record waits in the ring
  // until the transmit thread is free.
  ASSERT_GT(KALVEX_send(session, "at+cgmr", -1), 0);
  char reply[200] = {};
  // The first receive waits out the silent command's time-out; the next command's reply follows.
  int result = KALVEX_recv(session, reply, sizeof reply);
  // Both orders are accepted. The receive's own 300 ms and those of the silent command run out at
  // nearly the same moment, so the first call may end with either the time-out or the second
  // command's reply.
  if (result == -1) {
    EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_TIMEOUT);
    result = KALVEX_recv(session, reply, sizeof reply);
  }
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(reply, "\r\n+CGMR: 1.0\r\n\r\nOK\r\n");
  EXPECT_TRUE(modem_->WaitJournal("at+silent\rat+cgmr\r"));
}

// Receives on `handle` until a receive ends other than by its time-out, at most `attempts`
// times; that result, with the text of every receive in `text`.
int ReceivePastTimeOuts(std::uint32_t handle, std::string& text, int attempts) {
  // Starting at -1 lets the loop run at least once when attempts is positive. Any -1 is retried
  // without looking at the error number, so a lasting error shows up only once the attempts are
  // used up.
  int result = -1;
  for (int i = 0; i < attempts && result == -1; ++i) {
    char reply[200] = {};
    result = KALVEX_recv(handle, reply, sizeof reply);
    text += reply;
  }
  return result;
}

// What a command's time-out decides about the text that follows it, when nothing else is sent
// after it (so nothing else needs the line when its time-out passes).
TEST_F(SessionTest, TimeOutDecidesWhatLaterTextIs) {
  struct Case {
    const char* command;
    std::uint32_t timeoutMs;
    int result;
    const char* text;
  };
  // Traced from the send at 0 ms: at+late gets nothing by 300, so the command is over and the line
  // at 900 belongs to no command. at+slow gets its first line at once, so when its 600 ms run out
  // another 600 begin, up to 1,200, and the OK at 900 falls inside them.
  const Case cases[] = {
      // A line that comes after the command timed out is unsolicited, returned by its length.
      {"at+late", 300, 17, "\r\n+CRING: VOICE\r\n"},
      // Data within the time-out starts another one: the final response that comes within it
      // still ends the command.
      {"at+slow", 600, 0, "\r\n+SLOW: 1\r\n\r\nOK\r\n"},
  };
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(KALVEX_set_timeout(session, c.timeoutMs), 0);
    ASSERT_GT(KALVEX_send(session, c.command, -1), 0);
    std::string text;
    EXPECT_EQ(ReceivePastTimeOuts(session, text, 10), c.result);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(SessionTest, ReceiveWithoutTextTimesOutWithErrorNine) {
  StartModem(kRules);
  const int session = Open();
  // No command is sent here, so this shows that the channel's time-out also limits a receive that
  // has nothing to wait for.
  ASSERT_EQ(KALVEX_set_timeout(session, 100), 0);
  char reply[20] = {};
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_TIMEOUT);
}

TEST_F(SessionTest, HighPriorityRecordGoesBeforeQueuedNormalOnes) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  // Long enough for the three sends below to be queued while at+silent still holds the line. When
  // it times out, the transmit thread finds all of them waiting and has to choose.
  ASSERT_EQ(KALVEX_set_timeout(session, 1500), 0);
  ASSERT_GT(KALVEX_send(session, "at+silent", -1), 0);
  // Without this wait at+silent might still be in its ring when at+high is queued, and the high
  // priority record could go out before it.
  ASSERT_TRUE(modem_->WaitJournal("at+silent\r"));  // now in flight: the rings below wait
  ASSERT_GT(KALVEX_send(session, "at+n1", -1), 0);
  ASSERT_GT(KALVEX_send(session, "at+n2", -1), 0);
  ASSERT_GT(KALVEX_send(WithPrio(session, kalvex::kPrioHigh), "at+high", -1), 0);
  ASSERT_TRUE(modem_->WaitJournal("at+n2\r"));
  const std::string journal = modem_->Journal();
  // Searching for one unbroken string checks the order and also that nothing was sent in between.
  EXPECT_NE(journal.find("at+silent\rat+high\rat+n1\rat+n2\r"), std::string::npos) << journal;
}

TEST_F(SessionTest, UnsolicitedTextIsReturnedByLengthAndCanBeSplitOff) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  char reply[200] = {};
  ASSERT_GT(KALVEX_send(session, "at+ring", -1), 0);
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), 0);
  const std::string ring = "\r\n+CRING: VOICE\r\n";
  // The line came after the OK had ended the command, so it is unsolicited. Its result is the text
  // length, 17, which can't be mistaken for the 0 of a final OK or the negative results.
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), static_cast<int>(ring.size()));
  EXPECT_EQ(std::string(reply), ring);

  const int unsolicited = KALVEX_SplitUnsolicited(session);
  ASSERT_NE(unsolicited, -1);
  EXPECT_EQ(KALVEX_SplitUnsolicited(session), -1);  // one split per channel
  // Keeps the plain handle's fruitless receive below short, yet is well beyond the 60 ms delay of
  // the ring line, so that line is already waiting when the split handle is read.
  ASSERT_EQ(KALVEX_set_timeout(session, 300), 0);
  ASSERT_GT(KALVEX_send(session, "at+ring", -1), 0);
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), 0);
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), -1);  // the plain handle no longer sees it
  EXPECT_EQ(KALVEX_recv(static_cast<std::uint32_t>(unsolicited), reply, sizeof reply), static_cast<int>(ring.size()));
  EXPECT_EQ(std::string(reply), ring);
}

TEST_F(SessionTest, DedicatedMuxChannelCarriesTransactionIdsThatWrap) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  const int channel = KALVEX_DedChOpen(session);
  ASSERT_EQ(channel, static_cast<int>(0x10000000u));
  const auto handle = static_cast<std::uint32_t>(channel);
  // The handle's top bits say channel 1, so the record is the second one of session 0. The test
  // reads and sets it directly in the shared section.
  kalvex::channel_record& record = kalvex_tp_sessions()[0].channels[1];
  EXPECT_EQ(record.mux, 1);
  EXPECT_EQ(record.ch_mode, 2u);
  // The counter holds the last id handed out. From 1790 the next id is 1, not 1791 and not 0.
  record.tid_counter = 1790;
  std::uint32_t tid = 0;
  // The result is 6 although nine characters were passed: the leading at@ is taken off and not
  // counted, which leaves nvm:x?.
  ASSERT_EQ(KALVEX_tsend(handle, "at@nvm:x?", -1, &tid), 6);
  EXPECT_EQ(tid, 1u);
  EXPECT_EQ(record.tid_counter, 1);
  char reply[100] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(KALVEX_trecv(handle, reply, sizeof reply, &got), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_STREQ(reply, "");
  // The channel number and the transaction id are put in front of the text, here channel 1 and id
  // 1. Without mux the same command goes out as at@1nvm:x? with no id.
  EXPECT_TRUE(modem_->WaitJournal("at@1!,1nvm:x?\r"));

  // Three sub-commands take three ids; each final comes back with its own.
  ASSERT_EQ(KALVEX_tsend(handle, "a;b;c", -1, &tid), 5);
  // The caller gets only the first id of the run. The others follow it, 3 for b and 4 for c, and
  // the counter stops at the last one.
  EXPECT_EQ(tid, 2u);
  EXPECT_EQ(record.tid_counter, 4);
  for (std::uint32_t expected : {2u, 3u, 4u}) {
    EXPECT_EQ(KALVEX_trecv(handle, reply, sizeof reply, &got), 0);
    EXPECT_EQ(got, expected);
  }
  // The library writes the prefix and channel number on a dedicated channel. A leading at+ is
  // therefore refused, and so is a leading digit, which would read as part of the channel number.
  EXPECT_EQ(KALVEX_send(handle, "at+x", -1), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_EXPLICIT_AT);
  EXPECT_EQ(KALVEX_send(handle, "5x", -1), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_EXPLICIT_CHANNEL);
  EXPECT_EQ(KALVEX_DedChClose(handle), 0);
  EXPECT_EQ(KALVEX_DedChClose(handle), -1);
}

TEST_F(SessionTest, NinthDedicatedChannelIsTheLast) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  // Handles are 1 to 9 shifted into the top four bits. From channel 8 on the value is negative as
  // an int, 8 << 28 being 0x80000000, so callers must compare with -1 to detect a failure rather
  // than test for a negative number.
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(KALVEX_DedChOpen(session), static_cast<int>(static_cast<std::uint32_t>(i) << 28));
  EXPECT_EQ(KALVEX_DedChOpen(session), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_NO_FREE_CHANNEL);
}

TEST_F(SessionTest, ModemWithoutMuxLeavesChannelsPlain) {
  StartModem(kRules, {"--nomux"});
  const int session = Open();
  ASSERT_EQ(session, 0);
  const auto handle = static_cast<std::uint32_t>(KALVEX_DedChOpen(session));
  EXPECT_EQ(kalvex_tp_sessions()[0].channels[1].mux, 0);
  ASSERT_GT(KALVEX_send(handle, "at@nvm:x?", -1), 0);
  char reply[100] = {};
  EXPECT_EQ(KALVEX_recv(handle, reply, sizeof reply), 0);
  // The channel number is still written, but the part with the transaction id is left out.
  EXPECT_TRUE(modem_->WaitJournal("at@1nvm:x?\r"));
}

TEST_F(SessionTest, CloseEndsTheSessionAndItsChannels) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  EXPECT_EQ(KALVEX_SessionOptions(session, "baud=230400"), 1);
  EXPECT_EQ(KALVEX_SessionOptions(session, "nothing"), -1);
  EXPECT_EQ(KALVEX_SessionClose(session), 1);
  char reply[20];
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_INVALID_CHANNEL_ID);
  // Closing again is harmless and tells the caller by 0 that there was nothing to close.
  EXPECT_EQ(KALVEX_SessionClose(session), 0);
  EXPECT_EQ(KALVEX_SessionClose(10), 0);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_SESSION_GONE);
  EXPECT_EQ(Open(), 0);  // the port is free again
}

TEST_F(SessionTest, OptionsWithoutALineSettingFailTheOpen) {
  StartModem(kRules);
  EXPECT_EQ(KALVEX_SessionOpen("COM5", "parity=none"), -1);
  // Getting session 0 shows that the failed open above kept neither a slot nor the port. A baud
  // rate of 0 is not taken over, so the default of 115200 stays.
  EXPECT_EQ(KALVEX_SessionOpen("COM5", "baud=0;RTS=0"), 0);
  EXPECT_EQ(kalvex_ph_sessions()[0].baud_rate, 115200u);
}

TEST_F(SessionTest, QueriesOfTheBuiltInTransport) {
  char text[200] = {};
  EXPECT_EQ(KALVEX_QueryConnTypes(text, sizeof text), 1);
  EXPECT_STREQ(text, "COM");
  // The connection type is matched without regard to case.
  EXPECT_EQ(KALVEX_QueryConnOptions("com", text, sizeof text), 1);
  EXPECT_STREQ(text, "baud;RTS;DTR");
  EXPECT_EQ(KALVEX_QueryOptionRange("COM", "baud", text, sizeof text), 1);
  EXPECT_STREQ(text, "baud%d{115200,230400,460800,921600}");
  EXPECT_EQ(KALVEX_QueryOptionRange("COM", "DTR", text, sizeof text), 1);
  EXPECT_STREQ(text, "DTR%d{0,1}");
  StartModem(kRules);
  EXPECT_EQ(KALVEX_QueryOpenPorts("COM", text, sizeof text), 1);
  EXPECT_STREQ(text, "COM5");
  EXPECT_EQ(KALVEX_QueryOpenPorts("USB", text, sizeof text), 0);
}

}  // namespace

namespace {

using kalvex::testing::Piped;
using korvo::testing::PeerProcess;
using korvo::testing::ShellExitCode;

TEST_F(SessionTest, OwnerAndAttachedProcessShareTheSessionAndBothSeeTheClose) {
  StartModem(std::string(kRules) + "exact at+peer => \\r\\nPEER\\r\\n\\r\\nOK\\r\\n\n");
  const int session = Open();
  ASSERT_EQ(session, 0);
  PeerProcess peer("kalvex_session_peer", {"COM5"}, Piped());
  EXPECT_EQ(peer.ReadLine(), "attached 0");
  // Channel 0 is shared: whoever reads first takes a reply, so the owner waits for the peer's.
  EXPECT_EQ(peer.ReadLine(), "ch0 0 14");  // "\r\nPEER\r\n\r\nOK\r\n"
  // The owner uses channel 0 and a channel of its own while the peer uses its own channel.
  const auto mine = static_cast<std::uint32_t>(KALVEX_DedChOpen(session));
  char reply[200] = {};
  ASSERT_GT(KALVEX_send(session, "at+cgmr", -1), 0);
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "\r\n+CGMR: 1.0\r\n\r\nOK\r\n");
  const std::string ded = peer.ReadLine().value_or("");
  // The peer's channel number is left unchecked: both processes open a dedicated channel at about
  // the same time, so which one gets the lower number isn't fixed. Only the closing result 0 is.
  EXPECT_EQ(ded.substr(0, 4), "ded ");
  EXPECT_EQ(ded.substr(ded.size() - 2), " 0") << ded;
  ASSERT_GT(KALVEX_send(mine, "at@nvm:owner?", -1), 0);
  EXPECT_EQ(KALVEX_recv(mine, reply, sizeof reply), 0);
  EXPECT_TRUE(modem_->WaitJournal("nvm:peer?\r"));

  // The close comes before the line that lets the peer go on, so its next receive is sure to meet
  // a closed session.
  EXPECT_EQ(KALVEX_SessionClose(session), 1);
  ASSERT_TRUE(peer.Write("closed\n"));
  EXPECT_EQ(peer.ReadLine(), "after -1 2");  // invalid channel: the session is gone
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), -1);
  EXPECT_EQ(KALVEX_errno(), kalvex::KALVEX_ERR_INVALID_CHANNEL_ID);
  EXPECT_EQ(ShellExitCode(peer.EndByClosingInput(korvo::testing::kPeerPatience)), 0);
}

}  // namespace

namespace {

TEST_F(SessionTest, OwnerThatExitsReleasesTheSessionThroughTheLibraryUnload) {
  StartModem(kRules);
  korvo::testing::PeerProcess owner("kalvex_owner_peer", {"COM5"}, kalvex::testing::Piped());
  // Waiting for this line makes the other process the owner before the open below, which then
  // attaches.
  ASSERT_EQ(owner.ReadLine(), "open 0");
  EXPECT_EQ(Open(), 0);  // attached
  EXPECT_EQ(KALVEX_SessionOptions(0, "baud=9600"), -1);  // only the owner changes options
  EXPECT_EQ(korvo::testing::ShellExitCode(owner.EndByClosingInput(korvo::testing::kPeerPatience)), 0);
  // The session ends with its owner even though this process is still attached to it. The next
  // open therefore starts a new one, and this process becomes its owner.
  EXPECT_EQ(kalvex_ph_sessions()[0].in_use, 0u);
  EXPECT_EQ(Open(), 0);  // now owned here
  EXPECT_EQ(kalvex_ph_sessions()[0].owner, kalvex_client_bit());
}

TEST_F(SessionTest, BaudRateRequestSwitchesBothEnds) {
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  EXPECT_EQ(KALVEX_RequestBaudrate(session, 230400), 1);
  EXPECT_EQ(kalvex_ph_sessions()[0].baud_rate, 230400u);
  // The current rate is asked for before the new one is set.
  EXPECT_TRUE(modem_->WaitJournal("at+ipr?\rat+ipr=230400\r"));
  EXPECT_EQ(KALVEX_RequestBaudrate(7, 230400), 0);
}

}  // namespace

namespace {

// Closing stops the receive thread before the port goes: repeated under the sanitizers, a
// receive still inside the port would show as a use after free.
TEST_F(SessionTest, RepeatedOpenAndCloseLeavesNoReceiveInADestroyedPort) {
  StartModem(kRules);
  for (int round = 0; round < 10; ++round) {
    // Every round has to get session 0 again, so a slot that a close left in use would show here
    // as well.
    ASSERT_EQ(Open(), 0) << round;
    ASSERT_EQ(KALVEX_SessionClose(0), 1) << round;
  }
}

}  // namespace

namespace {

TEST_F(SessionTest, TraceRecordsTheSessionAndChannelTraffic) {
  // The directory is put in front of the file name as it stands, so it needs its closing slash.
  kalvex_current_dir_set((root_.path().string() + "/").c_str());
  kalvex_trace_settings().port = 0;
  // Tracing starts before the open so that the open itself is recorded.
  ASSERT_EQ(KALVEX_start_trace(), 1);
  StartModem(kRules);
  const int session = Open();
  ASSERT_EQ(session, 0);
  ASSERT_GT(KALVEX_send(session, "at+cgmr", -1), 0);
  char reply[100] = {};
  EXPECT_EQ(KALVEX_recv(session, reply, sizeof reply), 0);
  EXPECT_EQ(KALVEX_send(session, "xt", -1), -1);
  // Stopped before the file is read, so that the text being searched is complete.
  KALVEX_stop_trace();
  std::ifstream file(platform::fs::ToNativePath(kalvex_trace_file_name()));
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("SessionOpen, Succesfully opened session 0 com port COM5"), std::string::npos);
  EXPECT_NE(text.str().find("KALVEX_tsend, channel no should have AT prefix"), std::string::npos);
  EXPECT_STREQ(KALVEX_GetLastError(), "KALVEX_tsend, channel no should have AT prefix");
  kalvex_current_dir_set("");
  kalvex_trace_settings() = KalvexTraceSettings{};
}

}  // namespace
