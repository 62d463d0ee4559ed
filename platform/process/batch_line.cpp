/*
 * Turns one line of a batch script into a BatchLine without running anything. The text is first
 * split into tokens that remember whether they were quoted, then the leading token decides between
 * cd, start, if exist and a plain command. A line refused at either stage comes back as
 * kUnsupported with a reason in place of a partial result.
 */
#include "platform/process/batch_line.h"

#include "platform/text/ascii_case.h"

namespace platform::process {

namespace {

// The quote marks are dropped from text, so quoted is what later tells whether a token may be a
// keyword or a window title.
struct Token {
  std::string text;
  bool quoted = false;
  bool redirect = false;  // an unquoted > or >>
};

BatchLine Unsupported(std::string reason) {
  BatchLine line;
  line.verb = BatchVerb::kUnsupported;
  line.reason = std::move(reason);
  return line;
}

// Quotes can open and close inside a word: a"b c"d becomes the one token ab cd. inWord is tracked
// apart from the text so that "" still yields an empty token. On false, reason is set and tokens
// may hold the part read so far.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& reason) {
  Token current;
  bool inWord = false;
  bool inQuotes = false;
  auto finish = [&] {
    if (inWord) tokens.push_back(std::move(current));
    current = Token{};
    inWord = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      inQuotes = !inQuotes;
      inWord = true;
      current.quoted = true;
      continue;
    }
    if (inQuotes) {
      current.text.push_back(c);
      continue;
    }
    if (c == ' ' || c == '\t') {
      finish();
      continue;
    }
    if (c == '>') {
      // Ends the word in progress, so a>b splits into three tokens without any spaces.
      finish();
      Token redirect;
      redirect.redirect = true;
      redirect.text = ">";
      if (i + 1 < line.size() && line[i + 1] == '>') {
        redirect.text = ">>";
        ++i;
      }
      tokens.push_back(std::move(redirect));
      continue;
    }
    // Parentheses are literal outside a block, as in "(Default,StateMachine)"; blocks are not read.
    if (c == '<' || c == '|' || c == '&' || c == '^' || c == '\0') {
      reason = std::string("unsupported character '") + (c == '\0' ? std::string("\\0") : std::string(1, c)) + "'";
      return false;
    }
    current.text.push_back(c);
    inWord = true;
  }
  if (inQuotes) {
    reason = "unterminated quote";
    return false;
  }
  finish();
  return true;
}

// A quoted "cd" is not the keyword and ends up as a program name.
bool IsWord(const Token& token, std::string_view word) {
  return !token.quoted && !token.redirect && text::EqualsNoCaseAscii(token.text, word);
}

BatchLine FromTokens(std::vector<Token> tokens);

// The redirection may stand anywhere: prog a >> log b gives the words prog, a and b and appends to
// log. An empty output stands for no redirection, which is why an empty file name is refused.
BatchLine Command(std::vector<Token> tokens) {
  BatchLine line;
  line.verb = BatchVerb::kRun;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].redirect) {
      line.words.push_back(std::move(tokens[i].text));
      continue;
    }
    if (!line.output.empty()) return Unsupported("more than one redirection");
    if (i + 1 >= tokens.size() || tokens[i + 1].redirect) return Unsupported("redirection without a file");
    line.appendOutput = tokens[i].text == ">>";
    line.output = std::move(tokens[++i].text);
    if (line.output.empty()) return Unsupported("redirection without a file");
  }
  if (line.words.empty()) return Unsupported("no command");
  return line;
}

bool AnyRedirect(const std::vector<Token>& tokens, std::size_t from) {
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (tokens[i].redirect) return true;
  }
  return false;
}

BatchLine FromTokens(std::vector<Token> tokens) {
  if (tokens.empty()) return BatchLine{};
  if (IsWord(tokens[0], "cd") || IsWord(tokens[0], "chdir")) {
    std::size_t first = 1;
    if (tokens.size() > 1 && IsWord(tokens[1], "/d")) first = 2;
    // The count must match exactly, so cd alone, cd /d alone and an unquoted folder with a space
    // are refused.
    if (tokens.size() != first + 1 || AnyRedirect(tokens, 1)) return Unsupported("cd takes one folder");
    BatchLine line;
    line.verb = BatchVerb::kCd;
    line.words.push_back(std::move(tokens[first].text));
    return line;
  }
  if (IsWord(tokens[0], "start")) {
    // The first quoted argument is the window title, as the command interpreter takes it.
    std::size_t first = 1;
    // A lone start "app.exe" is therefore refused: its only argument counts as the title.
    if (tokens.size() > 1 && tokens[1].quoted) first = 2;
    if (tokens.size() <= first || AnyRedirect(tokens, 1)) return Unsupported("start without a target");
    BatchLine line;
    line.verb = BatchVerb::kStart;
    for (std::size_t i = first; i < tokens.size(); ++i) line.words.push_back(std::move(tokens[i].text));
    return line;
  }
  if (IsWord(tokens[0], "if")) {
    if (tokens.size() < 4 || !IsWord(tokens[1], "exist") || tokens[2].redirect) {
      return Unsupported("only 'if exist <path> <command>' is understood");
    }
    // The rest is parsed as a line of its own, so conditions can nest; each level drops three
    // tokens, which ends the recursion.
    BatchLine then = FromTokens(std::vector<Token>(tokens.begin() + 3, tokens.end()));
    if (then.verb == BatchVerb::kUnsupported) return then;
    BatchLine line;
    line.verb = BatchVerb::kIfExist;
    line.words.push_back(std::move(tokens[2].text));
    line.then.push_back(std::move(then));
    return line;
  }
  if (!tokens[0].quoted && !tokens[0].text.empty() && (tokens[0].text[0] == '@' || tokens[0].text[0] == ':')) {
    return Unsupported("interpreter directive");
  }
  if (IsWord(tokens[0], "rem")) return BatchLine{};
  return Command(std::move(tokens));
}

}  // namespace

BatchLine ParseBatchLine(std::string_view line) {
  // A line cut from a CRLF file at the newline still ends in CR, which would otherwise join the
  // last word.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<Token> tokens;
  std::string reason;
  if (!Tokenize(line, tokens, reason)) return Unsupported(reason);
  return FromTokens(std::move(tokens));
}

}  // namespace platform::process
