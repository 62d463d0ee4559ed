/*
 * Formats printf-style text, narrow or wide, from one set of templates over the character type.
 * The exported functions all lead to TryVFormatImpl, which copies the argument list, and on to
 * FormatInto, which copies literal runs and sends each directive through the parser, ResolveStars
 * and FormatConversion. Conversions append to the caller's string through Output and draw on one
 * shared va_list, so each argument must be read once, in format order and as its promoted type. A
 * step that returns false ends the loop and clears the string, so no partial text survives.
 * Floating-point values are printed by snprintf; integers, pointers and text are laid out here.
 */
#include "platform/text/format.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "platform/text/codec.h"
#include "platform/text/format_directive.h"

namespace platform::text {
namespace {

using detail::FormatDirective;
using detail::kFromArgument;
using detail::kNotGiven;
using detail::SizePrefix;

// Builds the result of one format call straight into the caller's string.
template <typename Char>
class Output {
 public:
  // Holds a reference only, so the string must outlive this object.
  explicit Output(std::basic_string<Char>& text) : text_(text) {}

  void Ascii(std::string_view ascii) {
    // Going through unsigned char stops a byte above 0x7F from being sign-extended into a wide
    // unit: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (char unit : ascii) text_.push_back(static_cast<Char>(static_cast<unsigned char>(unit)));
  }
  void Units(std::basic_string_view<Char> units) { text_.append(units); }
  void Repeat(char unit, std::size_t count) { text_.append(count, static_cast<Char>(unit)); }

  // Pads a field of `length` units to the width; the Windows run time pads with '0' whenever the
  // 0 flag is given without -, strings and characters included.
  template <typename Body>
  void Field(const FormatDirective& directive, std::size_t length, Body body, bool zeroFillAllowed) {
    // The body must write exactly `length` units, since the padding is worked out from that number
    // before the body runs.
    const std::size_t width = directive.width > 0 ? static_cast<std::size_t>(directive.width) : 0;
    // The comparison comes first because the subtraction is unsigned and would wrap for a field
    // longer than its width.
    const std::size_t padding = width > length ? width - length : 0;
    if (directive.leftAlign) {
      body();
      Repeat(' ', padding);
    } else {
      Repeat(zeroFillAllowed && directive.zeroPad ? '0' : ' ', padding);
      body();
    }
  }

 private:
  std::basic_string<Char>& text_;
};

// --- integers --------------------------------------------------------------------------------

bool FetchSigned(const FormatDirective& directive, va_list* args, std::int64_t& value) {
  // The type given to va_arg must match what the caller passed after promotion, so char and short
  // are read as int and then narrowed: %hhd with 200 gives -56. Prefixes not listed make the whole
  // format fail.
  switch (directive.size) {
    case SizePrefix::None:
    case SizePrefix::Long:  // long is 32-bit on Windows
    case SizePrefix::Int32: value = va_arg(*args, int); return true;
    case SizePrefix::Byte: value = static_cast<signed char>(va_arg(*args, int)); return true;
    case SizePrefix::Short: value = static_cast<short>(va_arg(*args, int)); return true;
    case SizePrefix::LongLong: value = va_arg(*args, long long); return true;
    case SizePrefix::PointerSized: value = va_arg(*args, std::intptr_t); return true;
    default: return false;
  }
}

bool FetchUnsigned(const FormatDirective& directive, va_list* args, std::uint64_t& value) {
  switch (directive.size) {
    case SizePrefix::None:
    case SizePrefix::Long:
    // Reading as unsigned int keeps a 32-bit argument from being sign-extended, so %u with -1
    // gives 4294967295 rather than a 64-bit value.
    case SizePrefix::Int32: value = va_arg(*args, unsigned int); return true;
    case SizePrefix::Byte: value = static_cast<unsigned char>(va_arg(*args, unsigned int)); return true;
    case SizePrefix::Short: value = static_cast<unsigned short>(va_arg(*args, unsigned int)); return true;
    case SizePrefix::LongLong: value = va_arg(*args, unsigned long long); return true;
    case SizePrefix::PointerSized: value = va_arg(*args, std::uintptr_t); return true;
    default: return false;
  }
}

// Digits of `magnitude`, most significant first, in the caller's buffer; returns the count.
std::size_t ToDigits(std::uint64_t magnitude, unsigned base, bool upper, char (&buffer)[24]) {
  const char* const digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The longest case is a 64-bit value in octal, 22 digits, so 24 places are enough; no terminator
  // is written.
  char reversed[24];
  std::size_t count = 0;
  // The body runs before the test so that zero still yields one digit, "0".
  do {
    reversed[count++] = digitSet[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  for (std::size_t i = 0; i < count; ++i) buffer[i] = reversed[count - 1 - i];
  return count;
}

template <typename Char>
void EmitInteger(Output<Char>& out, const FormatDirective& directive, std::uint64_t magnitude, bool negative) {
  const char conversion = directive.conversion;
  const bool isSigned = conversion == 'd' || conversion == 'i';
  const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;

  char digits[24];
  std::size_t digitCount = 0;
  // An explicit precision of 0 prints the value 0 with no digits at all, though a sign, padding or
  // the octal # rule can still add characters.
  if (!(directive.precision == 0 && magnitude == 0)) digitCount = ToDigits(magnitude, base, conversion == 'X', digits);

  std::size_t precisionZeros = 0;
  // Precision is a minimum number of digits: %.5d with 42 has two digits and needs three zeros,
  // giving "00042".
  if (directive.precision > 0 && static_cast<std::size_t>(directive.precision) > digitCount) {
    precisionZeros = static_cast<std::size_t>(directive.precision) - digitCount;
  }
  // Adds a zero only if none would lead already: %#o turns 8 into "010", leaves 0 as "0", and with
  // %#.0o restores the zero that the precision removed.
  if (conversion == 'o' && directive.alternate && precisionZeros == 0 && (digitCount == 0 || digits[0] != '0')) {
    precisionZeros = 1;  // # makes the first octal digit a zero
  }

  std::string_view prefix;
  if (isSigned) {
    if (negative) prefix = "-";
    else if (directive.forceSign) prefix = "+";
    else if (directive.spaceSign) prefix = " ";
  } else if (base == 16 && directive.alternate && magnitude != 0) {
    // Zero gets no prefix, so %#x prints it as plain "0".
    prefix = conversion == 'X' ? "0X" : "0x";
  }

  const std::size_t length = prefix.size() + precisionZeros + digitCount;
  const std::size_t width = directive.width > 0 ? static_cast<std::size_t>(directive.width) : 0;
  const std::string_view digitText(digits, digitCount);
  // A given precision or the - flag switches zero filling off. For %08d with -42 the length is 3,
  // so five zeros follow the sign: "-0000042".
  if (directive.zeroPad && !directive.leftAlign && directive.precision == kNotGiven && width > length) {
    // The zeros go between the sign or 0x and the digits.
    out.Ascii(prefix);
    out.Repeat('0', width - length + precisionZeros);
    out.Ascii(digitText);
    return;
  }
  // Any padding left at this point goes outside the sign and digits and must be spaces: %08.3d
  // with 5 gives five spaces and "005".
  FormatDirective spacesOnly = directive;
  spacesOnly.zeroPad = false;
  out.Field(spacesOnly, length, [&] {
    out.Ascii(prefix);
    out.Repeat('0', precisionZeros);
    out.Ascii(digitText);
  }, false);
}

// Splits the value into a sign and an unsigned magnitude, so that EmitInteger can handle signed
// and unsigned conversions alike.
template <typename Char>
bool FormatSignedConversion(Output<Char>& out, const FormatDirective& directive, va_list* args) {
  std::int64_t value = 0;
  if (!FetchSigned(directive, args, value)) return false;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the most negative value well defined.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  EmitInteger(out, directive, magnitude, negative);
  return true;
}

template <typename Char>
bool FormatUnsignedConversion(Output<Char>& out, const FormatDirective& directive, va_list* args) {
  std::uint64_t value = 0;
  if (!FetchUnsigned(directive, args, value)) return false;
  EmitInteger(out, directive, value, false);
  return true;
}

// Windows prints a pointer as all its hex digits, upper case, without 0x.
template <typename Char>
void FormatPointer(Output<Char>& out, const FormatDirective& directive, va_list* args) {
  const auto address = reinterpret_cast<std::uintptr_t>(va_arg(*args, void*));
  char digits[2 * sizeof(void*)];
  for (std::size_t i = 0; i < sizeof digits; ++i) {
    // Takes the highest four bits first: with 8-byte pointers the shift runs from 60 down to 0,
    // which keeps the leading zeros.
    const unsigned shift = static_cast<unsigned>(4 * (sizeof digits - 1 - i));
    digits[i] = "0123456789ABCDEF"[(address >> shift) & 0xF];
  }
  FormatDirective spacesOnly = directive;
  spacesOnly.zeroPad = false;
  out.Field(spacesOnly, sizeof digits, [&] { out.Ascii(std::string_view(digits, sizeof digits)); }, false);
}

// --- floating point --------------------------------------------------------------------------

// One conversion, handed to the C library with its directive rebuilt from its parts.
template <typename Char>
void FormatFloating(Output<Char>& out, const FormatDirective& directive, va_list* args) {
  // Five flags, a width and a precision of up to ten digits each, the dot, L, the letter, the
  // percent sign and the terminator come to 30 characters, so the buffer has room to spare.
  char rebuilt[48];
  std::size_t at = 0;
  rebuilt[at++] = '%';
  if (directive.leftAlign) rebuilt[at++] = '-';
  if (directive.forceSign) rebuilt[at++] = '+';
  if (directive.spaceSign) rebuilt[at++] = ' ';
  if (directive.alternate) rebuilt[at++] = '#';
  if (directive.zeroPad) rebuilt[at++] = '0';
  // A width or precision given as * is already a plain number here, so the rebuilt directive needs
  // no argument besides the value.
  if (directive.width > 0) at += static_cast<std::size_t>(std::snprintf(rebuilt + at, sizeof rebuilt - at, "%d", directive.width));
  if (directive.precision >= 0) {
    at += static_cast<std::size_t>(std::snprintf(rebuilt + at, sizeof rebuilt - at, ".%d", directive.precision));
  }
  // Only this prefix changes the type that is read; with any other prefix the argument is taken as
  // a double.
  const bool isLongDouble = directive.size == SizePrefix::LongDouble;
  if (isLongDouble) rebuilt[at++] = 'L';
  rebuilt[at++] = directive.conversion;
  rebuilt[at] = '\0';

  // Only the chosen branch evaluates its va_arg, so exactly one argument is consumed. Keeping the
  // value in a local lets print run twice without touching the list again.
  const long double longValue = isLongDouble ? va_arg(*args, long double) : 0.0L;
  const double value = isLongDouble ? 0.0 : va_arg(*args, double);
  auto print = [&](char* buffer, std::size_t size) {
    return isLongDouble ? std::snprintf(buffer, size, rebuilt, longValue) : std::snprintf(buffer, size, rebuilt, value);
  };

  char small[128];
  const int length = print(small, sizeof small);
  if (length < 0) return;
  // snprintf returns the full length without the terminator, so 127 characters still fit in the
  // small buffer, while 128 need the second pass.
  if (static_cast<std::size_t>(length) < sizeof small) {
    out.Ascii(std::string_view(small, static_cast<std::size_t>(length)));
    return;
  }
  // Only huge widths or fixed notation of huge values get here.
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  print(large.data(), large.size());
  // Drops the extra place that was reserved for the terminator.
  large.resize(static_cast<std::size_t>(length));
  out.Ascii(large);
}

// --- characters and strings ------------------------------------------------------------------

// Whether the argument of %c/%s (or %C/%S) is wide text, given the prefix and the format's width.
// Returns false in `valid` for a prefix these conversions do not take.
template <typename Char>
bool ArgumentIsWide(const FormatDirective& directive, bool& valid) {
  valid = true;
  switch (directive.size) {
    case SizePrefix::Short: return false;
    case SizePrefix::Long:
    case SizePrefix::Wide: return true;
    case SizePrefix::None: {
      constexpr bool formatIsWide = std::is_same_v<Char, char16_t>;
      // Reached only without a prefix, since h, l and w decide the width whatever the letter's
      // case. The capital letters mean the width opposite to the format's own.
      const bool upper = directive.conversion == 'S' || directive.conversion == 'C';
      return upper ? !formatIsWide : formatIsWide;
    }
    default: valid = false; return false;
  }
}

// Appends text of either width to an output of either width, converting between UTF-8 and UTF-16.
template <typename Char, typename Source>
void EmitText(Output<Char>& out, const FormatDirective& directive, std::basic_string_view<Source> text) {
  // Conversion comes before padding because the width counts output units: a two-byte UTF-8 "é" in
  // a wide %3S becomes one unit and gets two spaces.
  if constexpr (std::is_same_v<Char, Source>) {
    out.Field(directive, text.size(), [&] { out.Units(text); }, true);
  } else if constexpr (std::is_same_v<Char, char16_t>) {
    const std::u16string converted = Utf8ToUtf16(text);
    out.Field(directive, converted.size(), [&] { out.Units(converted); }, true);
  } else {
    const std::string converted = Utf16ToUtf8(text);
    out.Field(directive, converted.size(), [&] { out.Units(converted); }, true);
  }
}

template <typename Source>
std::basic_string_view<Source> BoundedText(const Source* text, int precision) {
  // Static storage is needed because the returned view may point at this array after the function
  // has returned. The precision cuts it like any other text, so %.3s with a null pointer gives
  // "(nu".
  static constexpr Source kNull[] = {'(', 'n', 'u', 'l', 'l', ')', '\0'};
  if (text == nullptr) text = kNull;
  // With a precision the text need not be terminated, so never read past it.
  std::size_t length = 0;
  // Precision counts units of the source, before any conversion. If it cuts a UTF-8 sequence in
  // half, the conversion to wide output puts U+FFFD in place of the part that is left.
  const std::size_t limit = precision >= 0 ? static_cast<std::size_t>(precision) : SIZE_MAX;
  while (length < limit && text[length] != Source{}) ++length;
  return std::basic_string_view<Source>(text, length);
}

template <typename Char>
bool FormatCharacter(Output<Char>& out, const FormatDirective& directive, va_list* args) {
  bool valid = false;
  const bool wide = ArgumentIsWide<Char>(directive, valid);
  if (!valid) return false;
  // Both widths arrive promoted to int.
  const int promoted = va_arg(*args, int);
  if (wide) {
    const char16_t unit = static_cast<char16_t>(promoted);
    // The view has an explicit length of 1, so a zero character is written out instead of ending
    // the text.
    EmitText(out, directive, std::u16string_view(&unit, 1));
  } else {
    const char unit = static_cast<char>(promoted);
    // A single byte above 0x7F is not a full UTF-8 sequence, so in a wide format it comes out as
    // U+FFFD; a narrow format copies it unchanged.
    EmitText(out, directive, std::string_view(&unit, 1));
  }
  return true;
}

template <typename Char>
bool FormatString(Output<Char>& out, const FormatDirective& directive, va_list* args) {
  bool valid = false;
  const bool wide = ArgumentIsWide<Char>(directive, valid);
  if (!valid) return false;
  if (wide) {
    EmitText(out, directive, BoundedText(va_arg(*args, const char16_t*), directive.precision));
  } else {
    EmitText(out, directive, BoundedText(va_arg(*args, const char*), directive.precision));
  }
  return true;
}

// --- the format loop -------------------------------------------------------------------------

// Fills in * widths and precisions, in argument order; a negative * width means left-aligned
// and a negative * precision means none. INT_MIN has no width to stand for and is refused.
bool ResolveStars(FormatDirective& directive, va_list* args) {
  // The width is read before the precision, and both before the value, because that is the order
  // in which the caller passes them.
  if (directive.width == kFromArgument) {
    const int width = va_arg(*args, int);
    if (width == INT_MIN) return false;
    if (width < 0) directive.leftAlign = true;
    // For %*d with -6 and 42 this sets width 6 and left alignment, giving "42" and four spaces.
    directive.width = width < 0 ? -width : width;
  }
  if (directive.precision == kFromArgument) {
    const int precision = va_arg(*args, int);
    directive.precision = precision < 0 ? kNotGiven : precision;
  }
  return true;
}

template <typename Char>
bool FormatConversion(Output<Char>& out, const FormatDirective& directive, va_list* args) {
  // The letter picks the argument's family and the size prefix its exact type. A false return,
  // from here or from a helper, makes the entire format fail.
  switch (directive.conversion) {
    // Reads no argument and ignores flags and width.
    case '%': out.Ascii("%"); return true;
    case 'd':
    case 'i': return FormatSignedConversion(out, directive, args);
    case 'u':
    case 'o':
    case 'x':
    case 'X': return FormatUnsignedConversion(out, directive, args);
    case 'c':
    case 'C': return FormatCharacter(out, directive, args);
    case 's':
    case 'S': return FormatString(out, directive, args);
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': FormatFloating(out, directive, args); return true;
    case 'p': FormatPointer(out, directive, args); return true;
    default: return false;  // %n is refused like any unknown letter
  }
}

template <typename Char>
bool FormatInto(std::basic_string<Char>& text, const Char* format, va_list* args) {
  // Clearing first means that no argument may point into the output string itself.
  text.clear();
  if (format == nullptr) return false;
  Output<Char> out(text);
  const Char* cursor = format;
  while (*cursor != Char{}) {
    if (*cursor != '%') {
      const Char* run = cursor;
      while (*cursor != Char{} && *cursor != '%') ++cursor;
      out.Units(std::basic_string_view<Char>(run, static_cast<std::size_t>(cursor - run)));
      continue;
    }
    ++cursor;
    FormatDirective directive;
    // The cursor stands just past the percent sign, and the result is the number of units to skip;
    // 0 means the directive could not be parsed.
    const std::size_t used = detail::ParseFormatDirective(cursor, directive);
    if (used == 0) {
      text.clear();
      return false;
    }
    cursor += used;
    // The order matters: * arguments precede the value in the list, and the short circuit keeps
    // the conversion from reading anything once they are refused.
    if (!ResolveStars(directive, args) || !FormatConversion(out, directive, args)) {
      text.clear();
      return false;
    }
  }
  return true;
}

template <typename Char>
bool TryVFormatImpl(std::basic_string<Char>& out, const Char* format, va_list args) {
  // The helpers take the list by pointer, which needs a list of our own.
  va_list own;
  // Where va_list is an array type, a parameter of that type is really a pointer, so its address
  // would have the wrong type for the helpers. Working on a copy also leaves the caller's list
  // where it was, and va_end must follow on success and failure alike.
  va_copy(own, args);
  const bool ok = FormatInto(out, format, &own);
  va_end(own);
  return ok;
}

}  // namespace

bool TryVFormat(std::u16string& out, const char16_t* format, va_list args) { return TryVFormatImpl(out, format, args); }

bool TryVFormat(std::string& out, const char* format, va_list args) { return TryVFormatImpl(out, format, args); }

// Hides the difference between a failed format and one that produces no text; callers who need to
// know use TryVFormat.
std::u16string VFormat(const char16_t* format, va_list args) {
  std::u16string out;
  TryVFormat(out, format, args);  // a failed format leaves the result empty
  return out;
}

std::string VFormat(const char* format, va_list args) {
  std::string out;
  TryVFormat(out, format, args);
  return out;
}

// The arguments are not type-checked against the format, so each must have the type its directive
// reads after the usual promotions.
std::u16string Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = VFormat(format, args);
  va_end(args);
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormat(format, args);
  va_end(args);
  return out;
}

}  // namespace platform::text
