/*
 * Breaks message text into rows, using a width function that the caller supplies. WrapAtBlanks
 * splits the text into lines and fills rows word by word; WidestWord tells how wide a box must be
 * so that no word sticks out.
 */
#include "modem_gui/src/dialogs/message_text.h"

#include <algorithm>

namespace quorvane {

namespace {

// Starts with one empty line, so empty text gives one line and a final "\n" gives an empty last
// one. A "\r" is dropped only right before "\n".
std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines(1);
  for (char16_t unit : text) {
    if (unit == u'\n') {
      if (!lines.back().empty() && lines.back().back() == u'\r') lines.back().pop_back();
      lines.emplace_back();
    } else {
      lines.back().push_back(unit);
    }
  }
  return lines;
}

std::u16string WithoutTrailingBlanks(std::u16string row) {
  while (!row.empty() && row.back() == u' ') row.pop_back();
  return row;
}

}  // namespace

std::vector<std::u16string> WrapAtBlanks(const std::u16string& text, int width, const MeasureText& measure) {
  std::vector<std::u16string> rows;
  for (const std::u16string& line : Lines(text)) {
    if (measure(line) <= width) {
      rows.push_back(line);
      continue;
    }
    std::u16string row;
    std::size_t at = 0;
    while (at < line.size()) {
      // The blanks before the next word, and the word.
      const std::size_t wordStart = std::min(line.find_first_not_of(u' ', at), line.size());
      // Both searches give npos when nothing is found, and min turns that into the line's end.
      // Trailing blanks thus come out with an empty word, and the loop ends.
      const std::size_t wordEnd = std::min(line.find(u' ', wordStart), line.size());
      const std::u16string blanks = line.substr(at, wordStart - at);
      const std::u16string word = line.substr(wordStart, wordEnd - wordStart);
      at = wordEnd;
      // An empty row takes its word however wide it is. At one unit per character and width 5, "ab
      // cd ef" gives "ab cd" (exactly 5) and then "ef".
      if (!row.empty() && !word.empty() && measure(row + blanks + word) > width) {
        rows.push_back(WithoutTrailingBlanks(row));
        row = word;
      } else {
        row += blanks + word;
      }
    }
    rows.push_back(WithoutTrailingBlanks(row));
  }
  return rows;
}

int WidestWord(const std::u16string& text, const MeasureText& measure) {
  int widest = 0;
  std::u16string word;
  // The step past the end reads as a blank, so the last word is measured too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char16_t unit = i < text.size() ? text[i] : u' ';
    if (unit == u' ' || unit == u'\n' || unit == u'\r') {
      if (!word.empty()) widest = std::max(widest, measure(word));
      word.clear();
    } else {
      word.push_back(unit);
    }
  }
  return widest;
}

}  // namespace quorvane
