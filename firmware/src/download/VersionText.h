// Reading the version texts the download library answers for an image file. Pure functions of
// the text (no library, no configuration), so they can be tried on any input.
//
// Query 1 answers several lines; its second line ends in the version word, e.g.
// "A_B.1234.12_34": model "A_B", major part "1234", minor part "12_34". Query 0's first line
// carries the version tag as its second-to-last word. Positions count UTF-16 units, as the
// engine's text type does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

struct VersionParts {
  std::u16string model;
  std::u16string major;  // up to 4 characters
  std::u16string minor;  // up to 5 characters
};

// The last blank-separated word of the second line (of the only line, for a one-line text);
// nullopt when that word is empty.
std::optional<std::u16string> ExtractVersionWord(std::u16string_view text);
// The second-to-last blank-separated word of the first line, blanks at both ends trimmed first;
// nullopt when the line or the word is empty.
std::optional<std::u16string> ExtractVersionTag(std::u16string_view text);
// The version word split at the first two points that are exactly 5 positions apart; nullopt
// when the word is missing or has no such pair.
std::optional<VersionParts> ParseVersionText(std::u16string_view text);

// UTF-8 forms of the same, for texts straight from the library.
std::optional<VersionParts> ParseVersionText(std::string_view utf8);

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
