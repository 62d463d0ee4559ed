/*
 * Checks the modem's answers in process, without a pty, by feeding lines to a Responder and
 * comparing the chunks it returns. Some cases use the built-in forms alone; others load rules
 * through ParseScript first.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "modem_script.h"

namespace {

using korvo::modem::Chunk;
using korvo::modem::Options;
using korvo::modem::Responder;

// Drops delays and chunk borders, so tests that care about those look at the chunks themselves.
std::string Joined(const std::vector<Chunk>& chunks) {
  std::string text;
  for (const Chunk& chunk : chunks) text += chunk.bytes;
  return text;
}

TEST(ModemScript, BuiltInFormsAnswerAsTheWireFormatSays) {
  struct Case {
    const char* line;
    const char* reply;
  } cases[] = {
      {"ate0", "\r\nOK\r\n"},
      {"at+cgmr", "\r\nOK\r\n"},
      {"xyz", "\r\nERROR\r\n"},
      {"at@gticom:gti_channel_config[0,9].ch_mode??", "\r\ngti_channel_config[0,9].ch_mode={0,2,2,2,2,2,2,2,2,2}\r\n\r\nOK\r\n"},
      {"at@3!,1nvm:x?", "@3,1 OK\r\n"},
      {"at@4,1790a;b", "@4,1790 OK\r\n@4,1 OK\r\n"},  // ids wrap after 1790
      {"at@5nvm:x?", "\r\nOK\r\n"},                  // a channel without ids
      {"at@2!,7socket_connect(1791,\"srv\",\"me\",0)", "@2,7 OK\r\n"},
      {"at@2!,1791gticom:socket.srv[1,3]=%b64:YWJj", "@2,1791,1 %b64:YWJj\r\n"},
  };
  // One Responder serves all cases, so their order matters: socket 1791 is connected before its
  // data are echoed with sequence 1, and a second data line would get 2.
  Responder responder({}, Options{});
  for (const Case& c : cases) EXPECT_EQ(Joined(responder.Answer(c.line)), c.reply) << c.line;
}

TEST(ModemScript, CrcFormIsCheckedAgainstItsBody) {
  Responder responder({}, Options{});
  char good[64];
  // Each "%%" prints one '%', so the line reads "at@%0x", the checksum, "%gti:x".
  std::snprintf(good, sizeof good, "at@%%0x%x%%gti:x", korvo::modem::Crc32("gti:x"));
  EXPECT_EQ(Joined(responder.Answer(good)), "\r\nOK\r\n");
  EXPECT_EQ(Joined(responder.Answer("at@%0x1234%gti:x")), "\r\nERROR\r\n");
  EXPECT_EQ(korvo::modem::Crc32("123456789"), 0xCBF43926u);  // the standard check value
}

TEST(ModemScript, RulesGiveChunksDelaysAndWithheldReplies) {
  // The doubled backslashes reach the parser as escapes, while a single "\n" ends a rule line.
  const auto script = korvo::modem::ParseScript(
      "# comment\n"
      "exact at+cgmr => \\r\\n+CGMR: 1.0\\r\\n|~30:\\r\\nOK\\r\\n\n"
      "match at+x* => withhold\n"
      "unsolicited 10 \\r\\nRING\\r\\n\n");
  ASSERT_EQ(script.rules.size(), 2u);
  ASSERT_EQ(script.atStart.size(), 1u);
  EXPECT_EQ(script.atStart[0].bytes, "\r\nRING\r\n");
  Responder responder(script, Options{});
  const auto chunks = responder.Answer("at+cgmr");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].bytes, "\r\n+CGMR: 1.0\r\n");
  EXPECT_EQ(chunks[1].delayMs, 30u);
  // The built-in answer would be OK, so an empty result shows that the rule came first.
  EXPECT_TRUE(responder.Answer("at+xyz").empty());
  EXPECT_THROW(korvo::modem::ParseScript("bogus line"), std::runtime_error);
}

TEST(ModemScript, NoMuxModemRefusesTheChannelCheck) {
  Options options;
  options.mux = false;
  Responder responder({}, options);
  EXPECT_EQ(Joined(responder.Answer("at@gticom:gti_channel_config[0,9].ch_mode??")), "\r\nERROR\r\n");
}

}  // namespace
