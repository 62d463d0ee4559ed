/*
 * Parses rule text into a Script and works out the reply to each command line. A Responder tries
 * the script's rules in file order first and falls back to the built-in forms, so a rule can
 * override any of them. Lines addressed to a numbered channel go through AnswerChannel, which
 * splits them into sub-commands and gives each its transaction id. The sequence counters per
 * socket are the one state that changes between lines, so replies to socket data depend on the
 * lines answered before.
 */
#include "modem_script.h"

#include <fnmatch.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace korvo::modem {
namespace {

constexpr unsigned kMaxTid = 1790;
constexpr unsigned kFirstSocket = 1791;
constexpr unsigned kLastSocket = 1800;
const char* const kChannelCheck = "at@gticom:gti_channel_config[0,9].ch_mode??";

// Also drops a CR at the end, so rule files with CRLF line ends parse the same. For a lone CR the
// last position is npos, and adding 1 wraps the length to 0, giving "".
std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Splits a reply at each '|' that has no backslash before it. "a|~30:b" gives "a" at once and "b"
// after 30 ms.
std::vector<Chunk> ParseReply(const std::string& text) {
  if (Trim(text) == "withhold") return {};
  std::vector<Chunk> chunks;
  std::string current;
  // Runs one step past the end so that the last chunk is stored by the same branch as the others.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // Keeps the escape pair undecoded, so "\|" does not split and "\~" at the start is no delay.
    // Unescape decodes the pair once the chunk is cut out.
    if (i < text.size() && text[i] == '\\' && i + 1 < text.size()) {
      current += text.substr(i, 2);
      ++i;
      continue;
    }
    if (i == text.size() || text[i] == '|') {
      Chunk chunk;
      std::string body = current;
      if (!body.empty() && body[0] == '~') {
        const auto colon = body.find(':');
        if (colon == std::string::npos) throw std::runtime_error("delay without ':' in reply: " + text);
        chunk.delayMs = static_cast<std::uint32_t>(std::stoul(body.substr(1, colon - 1)));
        body = body.substr(colon + 1);
      }
      chunk.bytes = Unescape(body);
      chunks.push_back(chunk);
      current.clear();
      continue;
    }
    current += text[i];
  }
  return chunks;
}

bool StartsWithAt(const std::string& line) {
  return line.size() >= 2 && std::tolower(static_cast<unsigned char>(line[0])) == 'a' &&
         std::tolower(static_cast<unsigned char>(line[1])) == 't';
}

// Ids run from 1 to 1790 and then start again at 1, which keeps the count out of the socket range
// 1791 to 1800.
unsigned NextTid(unsigned tid) { return tid >= kMaxTid ? 1 : tid + 1; }

// The sub-commands of a mux line: runs of ';' and spaces separate them.
std::vector<std::string> SplitSubCommands(const std::string& body) {
  std::vector<std::string> parts;
  std::string current;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] == ';') {
      while (i < body.size() && (body[i] == ';' || body[i] == ' ')) ++i;
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += body[i++];
  }
  // A ';' at the end adds no part, so "a;" is one command. An empty body still gives one empty
  // part and therefore one answer.
  if (!current.empty() || parts.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

// Blank lines and comments are skipped but still counted, so the number in an error matches the
// file.
Script ParseScript(const std::string& text) {
  Script script;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const auto space = trimmed.find(' ');
    const std::string kind = trimmed.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : Trim(trimmed.substr(space + 1));
    if (kind == "exact" || kind == "match") {
      const auto arrow = rest.find(" => ");
      if (arrow == std::string::npos) throw std::runtime_error("line " + std::to_string(number) + ": no ' => '");
      // The text is unescaped before fnmatch sees it, so a literal star in a match rule is written
      // "\\*". The first " => " ends the text.
      script.rules.push_back({kind == "exact", Unescape(rest.substr(0, arrow)), ParseReply(rest.substr(arrow + 4))});
    } else if (kind == "unsolicited") {
      const auto gap = rest.find(' ');
      if (gap == std::string::npos) throw std::runtime_error("line " + std::to_string(number) + ": no text");
      script.atStart.push_back({static_cast<std::uint32_t>(std::stoul(rest.substr(0, gap))), Unescape(rest.substr(gap + 1))});
    } else {
      throw std::runtime_error("line " + std::to_string(number) + ": unknown kind '" + kind + "'");
    }
  }
  return script;
}

// The first rule that hits wins, even with an empty reply, so a withheld command does not reach
// the built-in forms.
std::vector<Chunk> Responder::Answer(const std::string& line) {
  for (const Rule& rule : script_.rules) {
    const bool hit = rule.exact ? rule.text == line : fnmatch(rule.text.c_str(), line.c_str(), 0) == 0;
    if (hit) return rule.reply;
  }
  // Must come before the general AT case, which would answer OK to this line even with mux off.
  if (line == kChannelCheck) {
    if (!options_.mux) return {{0, "\r\nERROR\r\n"}};
    std::string values;
    for (std::size_t i = 0; i < options_.modes.size(); ++i) values += (i ? "," : "") + std::to_string(options_.modes[i]);
    return {{0, "\r\ngti_channel_config[0,9].ch_mode={" + values + "}\r\n\r\nOK\r\n"}};
  }
  if (line.size() > 3 && StartsWithAt(line) && line[2] == '@') {
    // The CRC form: "%0x", the hexadecimal CRC-32 of the body, '%', the body.
    if (line.compare(3, 3, "%0x") == 0) {
      std::size_t i = 6;
      while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
      // There must be at least one hexadecimal digit and a closing '%'. In "at@%0x1234%gti:x" the
      // digits end at index 10 and the checksum covers "gti:x".
      if (i == 6 || i == line.size() || line[i] != '%') return {{0, "\r\nERROR\r\n"}};
      const std::uint32_t given = static_cast<std::uint32_t>(std::stoul(line.substr(6, i - 6), nullptr, 16));
      return {{0, given == Crc32(line.substr(i + 1)) ? "\r\nOK\r\n" : "\r\nERROR\r\n"}};
    }
    if (std::isdigit(static_cast<unsigned char>(line[3]))) return AnswerChannel(line);
  }
  if (StartsWithAt(line)) return {{0, "\r\nOK\r\n"}};
  return {{0, "\r\nERROR\r\n"}};
}

// Reads one channel digit, an optional '!' or '+', then an optional comma with the id.
// "at@4,1790a;b" answers a as 1790 and b as 1. Without the comma the reply is a plain OK.
std::vector<Chunk> Responder::AnswerChannel(const std::string& line) {
  const unsigned channel = static_cast<unsigned>(line[3] - '0');
  std::size_t i = 4;
  if (i < line.size() && (line[i] == '!' || line[i] == '+')) ++i;
  bool mux = false;
  unsigned tid = 0;
  if (i < line.size() && line[i] == ',') {
    mux = true;
    ++i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) tid = tid * 10 + static_cast<unsigned>(line[i++] - '0');
  }
  const std::string body = line.substr(i);
  if (!mux) return {{0, "\r\nOK\r\n"}};
  std::string reply;
  for (const std::string& part : SplitSubCommands(body)) {
    bool silent = false;
    reply += AnswerSubCommand(channel, mux, tid, part, silent);
    // Socket data carry the socket id in place of a transaction id, so they do not advance it.
    if (!silent) tid = NextTid(tid);
  }
  return {{0, reply}};
}

std::string Responder::AnswerSubCommand(unsigned channel, bool, unsigned tid, const std::string& body, bool& silent) {
  const std::string prefix = "@" + std::to_string(channel) + "," + std::to_string(tid);
  if (body.rfind("socket_connect(", 0) == 0) {
    const unsigned socket = static_cast<unsigned>(std::stoul(body.substr(15)));
    // Connecting restarts the numbering of this socket's downlink data at 1.
    downSeq_[socket] = 1;
    std::string reply;
    if (!options_.socketTags.empty()) reply += prefix + " " + options_.socketTags + "\r\n";
    return reply + prefix + " OK\r\n";
  }
  if (body.rfind("socket_disconnect(", 0) == 0) return prefix + " OK\r\n";
  if (body.rfind("gticom:socket.", 0) == 0 && tid >= kFirstSocket && tid <= kLastSocket) {
    // Uplink data need no answer; the peer echoes them back down the socket.
    silent = true;
    const auto equals = body.find('=');
    std::string data = equals == std::string::npos ? "" : body.substr(equals + 1);
    if (data.rfind("%b64:", 0) == 0) data = data.substr(5);
    // A socket not seen before reads as 0 and starts at 1. After 65535 comes 1 again, so 0 is
    // never sent.
    const std::uint16_t seq = downSeq_[tid] == 0 ? 1 : downSeq_[tid];
    downSeq_[tid] = seq == 65535 ? 1 : static_cast<std::uint16_t>(seq + 1);
    return prefix + "," + std::to_string(seq) + " %b64:" + data + "\r\n";
  }
  return prefix + " OK\r\n";
}

std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    // The subtraction yields all ones when the low bit is set and 0 otherwise, so the polynomial
    // is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Three bytes become four characters: "abc" gives "YWJj". A rest of one or two bytes is padded, so
// "a" gives "YQ==" and "ab" gives "YWI=".
std::string Base64(const std::string& data) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                            static_cast<unsigned char>(data[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i < data.size()) {
    std::uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace korvo::modem
