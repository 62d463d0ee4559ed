/*
 * Splits a command line into arguments at spaces and tabs outside double quotes, treating
 * backslashes specially only before a quote; an empty or blank line gives an empty list.
 */
#include "platform/service/sessions.h"

namespace platform::service {

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  const std::size_t size = commandLine.size();
  while (i < size) {
    while (i < size && (commandLine[i] == u' ' || commandLine[i] == u'\t')) {
      ++i;
    }
    if (i >= size) {
      break;
    }
    std::u16string argument;
    // Quotes group text without entering the argument, so a bare "" yields an empty argument and
    // an unclosed quote runs to the end of the line.
    bool quoted = false;
    while (i < size && (quoted || (commandLine[i] != u' ' && commandLine[i] != u'\t'))) {
      std::size_t backslashes = 0;
      while (i < size && commandLine[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i < size && commandLine[i] == u'"') {
        // 2n backslashes and a quote: n backslashes and the quote toggles; 2n+1: a literal quote.
        argument.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument += u'"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, u'\\');
        // The backslash run may have stopped at an unquoted blank, which has to end the argument,
        // not join it.
        if (i < size && (quoted || (commandLine[i] != u' ' && commandLine[i] != u'\t'))) {
          argument += commandLine[i];
          ++i;
        }
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace platform::service
