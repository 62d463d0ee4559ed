/*
 * Parses one printf directive by moving a single cursor over flags, width, precision, size prefix
 * and conversion letter, in the order the printf grammar fixes. The helpers take the cursor by
 * reference and leave it on the first unit they did not use, so the next step starts there. A
 * terminating zero matches none of the units they test for, so the cursor never passes it.
 */
#include "platform/text/format_directive.h"

#include <climits>

namespace platform::text::detail {
namespace {

template <typename Char>
bool IsDigit(Char unit) {
  return unit >= '0' && unit <= '9';
}

// Reads a decimal number; false if it does not fit an int.
template <typename Char>
bool ReadNumber(const Char*& cursor, int& value) {
  // The total is wider than int, so each digit is added without overflow before it is compared
  // with INT_MAX. With no digit at the cursor the value becomes 0 and the call still succeeds.
  long long total = 0;
  while (IsDigit(*cursor)) {
    total = total * 10 + (*cursor - '0');
    if (total > INT_MAX) return false;
    ++cursor;
  }
  value = static_cast<int>(total);
  return true;
}

template <typename Char>
bool ReadFlags(const Char*& cursor, FormatDirective& directive) {
  for (;; ++cursor) {
    switch (*cursor) {
      case '-': directive.leftAlign = true; break;
      case '+': directive.forceSign = true; break;
      case ' ': directive.spaceSign = true; break;
      case '#': directive.alternate = true; break;
      case '0': directive.zeroPad = true; break;
      default: return true;
    }
  }
}

template <typename Char>
SizePrefix ReadSize(const Char*& cursor) {
  const Char* c = cursor;
  // Later units are read only after the earlier ones matched, so a short text such as "I" is not
  // read past its terminator.
  switch (*c) {
    case 'h':
      if (c[1] == 'h') {
        cursor += 2;
        return SizePrefix::Byte;
      }
      ++cursor;
      return SizePrefix::Short;
    case 'l':
      if (c[1] == 'l') {
        cursor += 2;
        return SizePrefix::LongLong;
      }
      ++cursor;
      return SizePrefix::Long;
    case 'I':
      if (c[1] == '6' && c[2] == '4') {
        cursor += 3;
        return SizePrefix::LongLong;
      }
      if (c[1] == '3' && c[2] == '2') {
        cursor += 3;
        return SizePrefix::Int32;
      }
      ++cursor;
      return SizePrefix::PointerSized;
    case 'j': ++cursor; return SizePrefix::LongLong;
    case 'z':
    case 't': ++cursor; return SizePrefix::PointerSized;
    case 'L': ++cursor; return SizePrefix::LongDouble;
    case 'w': ++cursor; return SizePrefix::Wide;
    default: return SizePrefix::None;
  }
}

}  // namespace

template <typename Char>
std::size_t ParseFormatDirective(const Char* text, FormatDirective& directive) {
  directive = FormatDirective{};
  const Char* cursor = text;
  ReadFlags(cursor, directive);
  if (*cursor == '*') {
    directive.width = kFromArgument;
    ++cursor;
  } else if (IsDigit(*cursor) && !ReadNumber(cursor, directive.width)) {
    return 0;
  }
  if (*cursor == '.') {
    ++cursor;
    if (*cursor == '*') {
      directive.precision = kFromArgument;
      ++cursor;
    } else {
      directive.precision = 0;  // "." alone means a precision of zero
      if (!ReadNumber(cursor, directive.precision)) return 0;
    }
  }
  directive.size = ReadSize(cursor);
  const Char letter = *cursor;
  if (letter == '\0') return 0;
  // A negative char turns into a large unsigned value, so bytes above 0x7F fail this test just as
  // wide units do.
  directive.conversion = static_cast<unsigned>(letter) < 0x80 ? static_cast<char>(letter) : '\0';
  // For "-5d" the cursor stops at offset 2, and 3 is returned.
  return static_cast<std::size_t>(cursor - text) + 1;
}

template std::size_t ParseFormatDirective<char>(const char*, FormatDirective&);
template std::size_t ParseFormatDirective<char16_t>(const char16_t*, FormatDirective&);

}  // namespace platform::text::detail
