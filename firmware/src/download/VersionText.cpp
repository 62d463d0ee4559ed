/*
 * Cuts version texts into words and parts. ExtractVersionWord finds the word that ParseVersionText
 * then splits at its points, while ExtractVersionTag works separately on the first line. The steps
 * pass views into the caller's text around and copy only the results, so nothing returned depends
 * on the input's lifetime.
 */
#include "VersionText.h"

#include "platform/text/codec.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

constexpr char16_t kLineBreak = u'\n';
constexpr char16_t kBlank = u' ';
constexpr std::size_t kMajorLength = 4;
constexpr std::size_t kMinorLength = 5;
// Four characters of the major part plus the point itself.
constexpr std::size_t kPointDistance = kMajorLength + 1;

// A line ends at its line feed; a carriage return before it belongs to the break, not the line.
std::u16string_view WithoutCarriageReturn(std::u16string_view line) {
  if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
  return line;
}

std::u16string_view FirstLine(std::u16string_view text) {
  return WithoutCarriageReturn(text.substr(0, text.find(kLineBreak)));
}

}  // namespace

std::optional<std::u16string> ExtractVersionWord(std::u16string_view text) {
  const std::size_t firstBreak = text.find(kLineBreak);
  if (firstBreak != std::u16string_view::npos) text.remove_prefix(firstBreak + 1);
  const std::u16string_view line = FirstLine(text);
  const std::size_t lastBlank = line.rfind(kBlank);
  const std::u16string_view word = lastBlank == std::u16string_view::npos ? line : line.substr(lastBlank + 1);
  // Blanks are not trimmed here, so a line that ends in a blank has an empty last word and gives
  // nothing.
  if (word.empty()) return std::nullopt;
  return std::u16string(word);
}

std::optional<std::u16string> ExtractVersionTag(std::u16string_view text) {
  std::u16string_view line = FirstLine(text);
  const std::size_t first = line.find_first_not_of(kBlank);
  if (first == std::u16string_view::npos) return std::nullopt;
  line = line.substr(first, line.find_last_not_of(kBlank) - first + 1);
  const std::size_t lastBlank = line.rfind(kBlank);
  if (lastBlank == std::u16string_view::npos) return std::nullopt;  // one word: no second-to-last
  const std::u16string_view beforeLast = line.substr(0, lastBlank);
  const std::size_t previousBlank = beforeLast.rfind(kBlank);
  const std::u16string_view tag =
      previousBlank == std::u16string_view::npos ? beforeLast : beforeLast.substr(previousBlank + 1);
  // Happens with two blanks before the last word: "a  b" leaves "a ", whose last word is empty.
  if (tag.empty()) return std::nullopt;
  return std::u16string(tag);
}

std::optional<VersionParts> ParseVersionText(std::u16string_view text) {
  const std::optional<std::u16string> word = ExtractVersionWord(text);
  if (!word) return std::nullopt;
  const std::u16string_view w = *word;
  std::size_t first = w.find(u'.');
  if (first == std::u16string_view::npos) return std::nullopt;
  std::size_t second = w.find(u'.', first + 1);
  // Slides over neighbouring points until a pair fits, which lets a model contain points. In
  // "A.B.1234.12_34" they stand at 1, 3 and 8: 3 - 1 is 2, so the pair moves on, and 8 - 3 is 5.
  // The model becomes "A.B" and the major part "1234".
  while (second != std::u16string_view::npos && second - first != kPointDistance) {
    first = second;
    second = w.find(u'.', first + 1);
  }
  if (second == std::u16string_view::npos) return std::nullopt;

  VersionParts parts;
  parts.major = std::u16string(w.substr(first + 1, kMajorLength));
  parts.minor = std::u16string(w.substr(second + 1, kMinorLength));
  // A minor part that does not carry its "_" third, as in "x12_3y", starts one character later.
  const std::u16string_view lead = std::u16string_view(parts.minor).substr(0, 3);
  // For "x12_3y" the first cut is "x12_3" and the second "12_3y". Three characters present also
  // mean that second + 2 is still inside the word, so substr cannot throw. The view points into
  // parts.minor and is dead after the assignment.
  if (lead.size() == 3 && lead.find(u'_') != 2) {
    parts.minor = std::u16string(w.substr(second + 2, kMinorLength));
  }
  parts.model = std::u16string(w.substr(0, first));
  return parts;
}

std::optional<VersionParts> ParseVersionText(std::string_view utf8) {
  // The converted temporary lives until the call has returned, and the result holds its own
  // copies.
  return ParseVersionText(std::u16string_view(platform::text::Utf8ToUtf16(utf8)));
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
