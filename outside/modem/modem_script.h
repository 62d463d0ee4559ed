// The scripted AT modem's answers: a rule table read from a file (exact text or pattern ->
// reply chunks with delays, withheld replies, unsolicited lines at start) and the forms the
// serial channel library speaks that the modem knows without rules: the channel-configuration
// check, ate0, the mux and non-mux channel forms with transaction ids, the CRC command form and
// the socket tunnel texts. Pure: lines in, chunks out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvo::modem {

struct Chunk {
  std::uint32_t delayMs = 0;  // waited before the chunk is written
  std::string bytes;
};

struct Rule {
  bool exact = true;  // else an fnmatch pattern
  std::string text;
  std::vector<Chunk> reply;  // empty: the reply is withheld
};

struct Unsolicited {
  std::uint32_t delayMs = 0;
  std::string bytes;
};

struct Script {
  std::vector<Rule> rules;
  std::vector<Unsolicited> atStart;
};

struct Options {
  bool mux = true;                        // answer the channel-configuration check with OK
  std::vector<std::uint32_t> modes = {0, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  std::string socketTags;                 // added to every socket_connect reply, e.g. "<text>"
};

// Rule file lines: "exact <text> => <reply>", "match <pattern> => <reply>",
// "unsolicited <ms> <text>"; '#' starts a comment. A reply is chunks separated by '|', each
// optionally starting with "~<ms>:" (a delay); "withhold" sends nothing. Escapes: \r \n \t \\ \|.
// Throws std::runtime_error naming the line that cannot be read.
Script ParseScript(const std::string& text);
std::string Unescape(const std::string& text);

class Responder {
 public:
  Responder(Script script, Options options) : script_(std::move(script)), options_(std::move(options)) {}
  // The chunks that answer one command line (without its CR).
  std::vector<Chunk> Answer(const std::string& line);

 private:
  std::vector<Chunk> AnswerChannel(const std::string& line);
  std::string AnswerSubCommand(unsigned channel, bool mux, unsigned tid, const std::string& body, bool& silent);

  Script script_;
  Options options_;
  std::map<unsigned, std::uint16_t> downSeq_;  // per socket id
};

// The CRC-32 of the library's CRC command form (IEEE 802.3, reflected).
std::uint32_t Crc32(const std::string& data);
std::string Base64(const std::string& data);

}  // namespace korvo::modem
