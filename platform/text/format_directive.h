// One printf conversion directive, parsed apart from the arguments it consumes.
#pragma once

#include <cstddef>

namespace platform::text::detail {

enum class SizePrefix {
  None,
  Byte,          // hh
  Short,         // h
  Long,          // l: 32-bit, as on Windows
  LongLong,      // ll, I64, j
  Int32,         // I32
  PointerSized,  // I, z, t
  LongDouble,    // L
  Wide,          // w
};

inline constexpr int kNotGiven = -1;
inline constexpr int kFromArgument = -2;

struct FormatDirective {
  bool leftAlign = false;  // -
  bool forceSign = false;  // +
  bool spaceSign = false;  // space
  bool alternate = false;  // #
  bool zeroPad = false;    // 0
  int width = kNotGiven;
  int precision = kNotGiven;
  SizePrefix size = SizePrefix::None;
  char conversion = '\0';  // '\0' for a unit outside ASCII
};

// Parses the directive that starts just after '%'. Returns how many units it used,
// conversion letter included, or 0 when the format ends inside it or a number overflows.
// The conversion letter is not judged here: what is valid depends on the size and the caller.
template <typename Char>
std::size_t ParseFormatDirective(const Char* text, FormatDirective& directive);

}  // namespace platform::text::detail
