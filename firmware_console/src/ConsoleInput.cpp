/*
 * Reads one whole line per question, so leftover characters never reach the next one.
 */
#include "ConsoleInput.h"

#include <climits>
#include <string>

namespace Korvo::Ostrand::Varnholtapp {
namespace {

// The carriage return counts as a blank, so lines ending in CR LF parse too.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::optional<int> ReadUnsignedNumber(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) {
    return std::nullopt;
  }
  std::size_t begin = 0, end = line.size();
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  if (begin == end) {
    return std::nullopt;
  }
  long long value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (line[i] < '0' || line[i] > '9') {
      return std::nullopt;
    }
    value = value * 10 + (line[i] - '0');
    // Checked after each digit, long before the long long could overflow: 2147483647 passes,
    // 2147483648 gives none.
    if (value > INT_MAX) {
      return std::nullopt;
    }
  }
  return static_cast<int>(value);
}

std::optional<char> ReadAnswerCharacter(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) {
    return std::nullopt;
  }
  for (char c : line) {
    if (!IsBlank(c)) {
      return c;
    }
  }
  // A blank line gives '\0', which stays distinct from end of input.
  return '\0';
}

}  // namespace Korvo::Ostrand::Varnholtapp
