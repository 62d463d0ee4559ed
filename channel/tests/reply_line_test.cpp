// Modem lines as the demultiplexer classifies them: channel, verdict, transaction id and where
// the text starts, for plain and multiplexed channels, with and without a command in flight.
#include <gtest/gtest.h>

#include "transport/reply_line.h"

namespace kalvex {
namespace {

struct Case {
  const char* line;
  std::uint32_t waiting;  // channel with a command in flight
  std::uint32_t muxMask;
  bool followsMessage;
  std::uint32_t channel;
  std::uint32_t kind;
  std::uint32_t verdict;
  std::uint32_t tid;
  std::uint32_t textStart;
  bool emptyText;
};

constexpr std::uint32_t kNone = kNoWaitingChannel;

const Case kCases[] = {
    // Plain channel 0, command in flight.
    {"+CSQ: 17,99\r\n", 0, 0, false, 0, kStateData, kResponseData, 0, 0, false},
    {"OK\r\n", 0, 0, false, 0, kStateFinal, kFinalOk, 0, 0, false},
    {"OK\r\r\n", 0, 0, false, 0, kStateFinal, kFinalOk, 0, 0, false},
    {"ERROR\r\n", 0, 0, false, 0, kStateFinal, kFinalError, 0, 0, false},
    // Equipment and message-service errors are final: no OK or ERROR follows them.
    {"+CME ERROR: 10\r\n", 0, 0, false, 0, kStateFinal, kFinalError, 0, 0, false},
    {"+CMS ERROR: 304\r\n", 0, 0, false, 0, kStateFinal, kFinalError, 0, 0, false},
    {"+CME ERROR: SIM not inserted\r\n", 0, 0, false, 0, kStateFinal, kFinalError, 0, 0, false},
    {"+CME ERROR 10\r\n", 0, 0, false, 0, kStateData, kResponseData, 0, 0, false},
    {"+CREG: +CME ERROR: 1\r\n", 0, 0, false, 0, kStateData, kResponseData, 0, 0, false},
    {"OK then more\r\n", 0, 0, false, 0, kStateData, kResponseData, 0, 0, false},
    // Nothing in flight: unsolicited, on the message's channel.
    {"RING\r\n", kNone, 0, true, 0, kStateIdle, kUnsolicited, 0, 0, false},
    {"OK\r\n", kNone, 0, true, 0, kStateIdle, kUnsolicited, 0, 0, false},
    {"+CME ERROR: 3\r\n", kNone, 0, true, 0, kStateIdle, kUnsolicited, 0, 0, false},
    // Prefixed lines of multiplexing channels: prefix and id come off, finals carry no text.
    {"@1 OK\r\n", 1, 0b10, false, 1, kStateFinal, kFinalOk, 0, 3, true},
    {"@3,15 ERROR\r\n", 3, 0b1000, false, 3, kStateFinal, kFinalError, 15, 6, true},
    {"@2,15 +CREG: 1,\"00C3\"\r\n", 2, 0b100, false, 2, kStateData, kResponseData, 15, 6, false},
    {"@2,15 +CME ERROR: 4\r\n", 2, 0b100, false, 2, kStateFinal, kFinalError, 15, 6, false},
    {"@5 +CMS ERROR: 500\r\n", 5, 0b100000, false, 5, kStateFinal, kFinalError, 0, 3, false},
    {"@2,1791 ,7,payload\r\n", kNone, 0b100, false, 2, kStateIdle, kUnsolicited, 1791, 8, false},
    {"@4 +CIEV: 1,0\r\n", 0, 0b10000, false, 4, kStateIdle, kUnsolicited, 0, 3, false},
    // A prefix on a plain channel stays text; an awaited plain line on a muxed channel is no final.
    {"@1 OK\r\n", 1, 0, false, 1, kStateData, kResponseData, 0, 0, false},
    {"OK\r\n", 1, 0b10, false, 1, kStateData, kResponseData, 0, 0, false},
    {"+CME ERROR: 3\r\n", 1, 0b10, false, 1, kStateData, kResponseData, 0, 0, false},
    // Not prefixes: no digit, no blank or id after it, too short.
    {"@x OK\r\n", 0, 0xFFFF, false, 0, kStateData, kResponseData, 0, 0, false},
    {"@1,x\r\n", kNone, 0xFFFF, true, 0, kStateIdle, kUnsolicited, 0, 0, false},
    {"@1\n", kNone, 0xFFFF, true, 0, kStateIdle, kUnsolicited, 0, 0, false},
};

TEST(ReplyLineTest, RealLinesAreClassified) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.line << "\" waiting " << c.waiting << " mux " << c.muxMask);
    const ReplyLine r = ClassifyReplyLine(c.line, c.waiting, c.muxMask);
    EXPECT_EQ(r.followsMessage, c.followsMessage);
    EXPECT_EQ(r.channel, c.channel);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.tid, c.tid);
    EXPECT_EQ(r.textStart, c.textStart);
    EXPECT_EQ(r.emptyText, c.emptyText);
  }
}

}  // namespace
}  // namespace kalvex
