/*
 * Builds the AT command sequences behind the actions and sends them through the exchange
 * functions. A sequence goes on only while each command is answered with OK, and returns 0 at the
 * first that is not. The core-dump sequence also takes a handle out of one reply and puts it into
 * the commands that follow. The prompt repeats the free command for each word typed.
 */
#include "at_tool/src/sequences.h"

#include <cctype>
#include <cstring>
#include <istream>
#include <vector>

#include "at_tool/src/exchanges.h"

namespace dobrisk {

namespace {

int ExpectOk(HobrinContext& context, const std::string& command) {
  return HOBRIN_send_expect_ok(context, command.c_str(), static_cast<int>(command.size()));
}

}  // namespace

HandleField ParseSettingsHandle(std::string_view reply) {
  std::size_t start = 0;
  while (start < reply.size() && (reply[start] == '\r' || reply[start] == '\n' || reply[start] == ' ')) ++start;
  HandleField field;
  std::size_t end = start;
  while (end < reply.size() && reply[end] != ')' && end - start < kHandleFieldMax) ++end;
  // Set only when the length limit, not a ')' or the end of the reply, stopped the copy. A field
  // of exactly kHandleFieldMax characters followed by ')' is complete.
  field.cutShort = end - start == kHandleFieldMax && end < reply.size() && reply[end] != ')';
  const std::string_view copied = reply.substr(start, end - start);
  // The first kHandleOffset characters are dropped; a field no longer than that leaves the handle
  // empty.
  if (copied.size() > kHandleOffset) field.handle = std::string(copied.substr(kHandleOffset));
  return field;
}

int HOBRIN_set_flex_version(HobrinContext& context, const char* flexVersion) {
  const std::string write = std::string("at@nvm:cal_prodparm.cust_parms.flex_ver=\"") + flexVersion + "\";";
  if (ExpectOk(context, write) == 0) return 0;
  // Sent only after the write was answered with OK, so a refused version is not followed by a
  // store.
  return ExpectOk(context, "at@nvm:store_nvm_sync(cal_prodparm)");
}

int HOBRIN_set_coredump_settings(HobrinContext& context, int ymodem) {
  if (ExpectOk(context, "at@cdd:Paramreset()") == 0) return 0;
  const char* open = ymodem == 0 ? "at@cdd:Paramopen(CDD_SETTINGS_ACCESS_NVM)" : "at@cdd:paramopen(CDD_SETTINGS_ACCESS_NVM)";
  if (ExpectOk(context, open) == 0) return 0;
  // Has to run before the next command, whose receive clears context.reply. The handle is a copy
  // and outlives that.
  const HandleField field = ParseSettingsHandle(context.reply);
  if (field.cutShort || field.handle.empty()) {
    HOBRIN_log_message(context.log, kLevelError, "", "ERROR: AT@ data parse error!");
  }
  // A reply too short to hold a handle would make every later command address nothing.
  if (field.handle.empty()) return 0;
  const std::string& handle = field.handle;
  // With handle 7, the default device and ymodem 1, the second step reads at@cdd:paramwrite(7,
  // COREDUMP_DEVICE, 10) and the last ends in ENABLED, 1).
  const std::vector<std::string> steps = {
      "at@cdd:paramwrite(" + handle + ", AUTOSETTING_ENABLED, 0)",
      "at@cdd:paramwrite(" + handle + (context.coreDumpDeviceTen ? ", COREDUMP_DEVICE, 10)" : ", COREDUMP_DEVICE, 4)"),
      "at@cdd:paramwrite(" + handle + ", USB_CONFIG, 1)",
      "at@cdd:paramwrite(" + handle + (ymodem == 0 ? ", YMODEM_PROTOCOL_ENABLED, 0)" : ", YMODEM_PROTOCOL_ENABLED, 1)"),
  };
  for (const std::string& step : steps) {
    if (ExpectOk(context, step) == 0) return 0;
  }
  return ExpectOk(context, "at@cdd:paramclose(" + handle + ")");
}

// The length is written by hand and must follow the text: at+xlog=4 has 9 characters.
int HOBRIN_trigger_coredump(HobrinContext& context) { return SingleExchangeWithPause(context, "at+xlog=4", 9); }

int HOBRIN_test_at(HobrinContext& context) { return SingleExchangeWithPause(context, "at", 2); }

int HOBRIN_free_command(HobrinContext& context, const std::string& command) {
  return HOBRIN_send_with_retries(context, command.c_str(), static_cast<int>(command.size()), kExchangeAttempts);
}

// Gives nothing only when the input ends before a word starts; a word cut off by the end of input
// is still returned. capacity counts a terminator and must be at least 1: with 5, "abcdef" gives
// "abcd" and sets tooLong.
std::optional<std::string> ReadBoundedWord(std::istream& in, std::size_t capacity, bool& tooLong) {
  tooLong = false;
  int c = in.get();
  while (c != std::char_traits<char>::eof() && std::isspace(c)) c = in.get();
  if (c == std::char_traits<char>::eof()) return std::nullopt;
  std::string word;
  while (c != std::char_traits<char>::eof() && !std::isspace(c)) {
    if (word.size() < capacity - 1) {
      word.push_back(static_cast<char>(c));
    } else {
      // The excess is still read, so the next call starts at the next word and not in the middle
      // of this one.
      tooLong = true;
    }
    c = in.get();
  }
  return word;
}

int HOBRIN_interactive_prompt(HobrinContext& context) {
  for (;;) {
    context.out << "\r\nPlease input AT command:\r" << std::endl;
    bool tooLong = false;
    // Words end at white space, so a line with a space in it is sent as two commands.
    const std::optional<std::string> word = ReadBoundedWord(context.in, kPromptWordBuffer, tooLong);
    // The end of input is how a user (or a script feeding the prompt) finishes the session.
    if (!word) return 1;
    if (tooLong) {
      HOBRIN_log_message(context.log, kLevelError, "  - ", "Input longer than %zu characters refused.",
                         kPromptWordBuffer - 1);
      return 0;
    }
    // An error reply counts as answered and the prompt goes on; it ends with 0 when no attempt
    // brought OK or an error.
    if (HOBRIN_free_command(context, *word) == 0) return 0;
  }
}

}  // namespace dobrisk
