/*
 * Reads values from text into a binary structure whose layout is described by a format.
 * gti_slookup finds the value in a reply and passes it to gti_parse_func_args, where an
 * ArgumentParser walks format and text side by side. Each conversion is decoded by ReadConversion
 * into the shared GtiState, then a ValueParser stores the value at a moving output position. The
 * state also carries the element count of the last value, which later '#' marks refer to. A null
 * position means failure and is handed up through every step, while bytes stored before it remain.
 * No output size is passed, so the caller's buffer must match the format.
 */
#include "gti/gti_parse.h"

#include <cstdint>
#include <cstring>

#include "gti/gti_state.h"
#include "util/base64.h"

namespace kalvex::gti {
namespace {

constexpr std::uint32_t kMaxConversionBytes = 1056;

const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A bit field changes only its own bits: storing 5 at bit 0, width 4, in an element holding 0x00F0
// gives 0x00F5. Several conversions can therefore build on what the element already contains.
void StoreElement(unsigned char* at, std::uint16_t type, std::int32_t value) {
  const int size = ElementSize(type);
  std::uint32_t element = 0;
  std::memcpy(&element, at, static_cast<std::size_t>(size));
  auto bits = static_cast<std::uint32_t>(value);
  if ((type & kFlagBitField) != 0) {
    const int width = BitWidth(type);
    const std::uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << BitPosition(type);
    bits = (element & ~mask) | ((bits << BitPosition(type)) & mask);
  }
  std::memcpy(at, &bits, static_cast<std::size_t>(size));  // little-endian: the low bytes
}

// One value (a number, a list in braces, a quoted text, a character or a base64 block).
class ValueParser {
 public:
  ValueParser(GtiState& state, bool zeroFill) : state_(state), zeroFill_(zeroFill) {}

  const char* Parse(const char* text, unsigned char* out) {
    const std::uint16_t type = state_.type;
    const std::uint32_t size = static_cast<std::uint32_t>(ElementSize(type));
    const std::uint32_t elements = state_.dimensions == 0 ? 1 : state_.Elements();
    // Refused before anything is stored: 264 elements of 4 bytes make exactly 1056 and pass, 265
    // do not.
    if (elements * size > kMaxConversionBytes) return nullptr;
    text = SkipBlanks(text);
    stored_ = 0;
    // A digit or brace sends even a text or character conversion down the numeric path, so %c
    // accepts 65 as well as a quoted character.
    const bool looksNumeric = *text == '{' || IsDigit(*text);
    if (Kind(type) == kKindText && !looksNumeric) {
      text = state_.isChar ? Character(text, out) : Text(text, out, elements);
    } else if (state_.dimensions == 0) {
      text = Element(text, out);
    } else if (std::strncmp(text, "%b64:", 5) == 0) {
      text = Base64(text + 5, out, elements * size);
    } else if (*text == '{') {
      text = Dimension(text, out, 0);
    } else {
      return nullptr;  // an array needs braces or a base64 block
    }
    // Only what the text supplied is counted, not zero-filled elements: {1,2,3} for a 2-byte array
    // of 10 stores 6 bytes and leaves a count of 3. A quoted text counts its terminator, so "abc"
    // leaves 4.
    if (text != nullptr) state_.lastArrayCount = static_cast<std::uint16_t>(stored_ / size);
    return text;
  }

 private:
  const char* Element(const char* text, unsigned char* at) {
    text = SkipBlanks(text);
    std::int32_t value = 0;
    // A '#' in place of a number stands for the element count left by the previous value.
    if (*text == '#') {
      value = state_.lastArrayCount;
      ++text;
    } else {
      // The width limits the digits of each number. A hex conversion also accepts hex digits
      // without the 0x prefix.
      const int digits = state_.width != 0 ? state_.width : 50;
      text = gti_parse_int_expression(&value, text, 2, digits, state_.base == 16);
      if (text == nullptr) return nullptr;
    }
    StoreElement(at, state_.type, value);
    stored_ += static_cast<std::uint32_t>(ElementSize(state_.type));
    return text;
  }

  std::size_t Stride(int level) const {
    std::size_t stride = static_cast<std::size_t>(ElementSize(state_.type));
    for (int i = level + 1; i < state_.dimensions; ++i) stride *= state_.dimension[i];
    return stride;
  }

  void ZeroFill(unsigned char* at, std::size_t bytes) {
    if (zeroFill_) std::memset(at, 0, bytes);
  }

  // "{" elements or sub-arrays "}", missing ones zero-filled, too many refused.
  const char* Dimension(const char* text, unsigned char* at, int level) {
    text = SkipBlanks(text);
    if (*text != '{') return nullptr;
    text = SkipBlanks(text + 1);
    // Distance between neighbours at this level: in a 2 by 3 array of 2-byte elements, 6 bytes for
    // a row and 2 for a number.
    const std::size_t stride = Stride(level);
    const std::uint16_t size = state_.dimension[level];
    const bool innermost = level == state_.dimensions - 1;
    std::uint16_t index = 0;
    if (*text != '}') {
      for (;;) {
        // Tested before the element is parsed, so a surplus one is refused without being written.
        if (index >= size) return nullptr;
        text = innermost ? Element(text, at + index * stride) : Dimension(text, at + index * stride, level + 1);
        if (text == nullptr) return nullptr;
        ++index;
        text = SkipBlanks(text);
        if (*text == ',') {
          // After a comma another element must follow, so {1,} fails, whereas {} is accepted and
          // leaves everything zero.
          text = SkipBlanks(text + 1);
          continue;
        }
        if (*text == '}') break;
        return nullptr;
      }
    }
    // Each level fills its own gaps: {{1},{4,5}} for a 2 by 3 array stores 1,0,0 and 4,5,0.
    ZeroFill(at + index * stride, (size - index) * stride);
    return text + 1;
  }

  const char* Base64(const char* text, unsigned char* out, std::uint32_t capacity) {
    // The decoder reports failure by setting text to null, so text has to be tested before the
    // byte count is used.
    const int written = gti_base64_decode(&text, out, static_cast<int>(capacity));
    if (text == nullptr) return nullptr;
    stored_ = static_cast<std::uint32_t>(written);
    ZeroFill(out + written, capacity - static_cast<std::uint32_t>(written));
    return text;
  }

  const char* Character(const char* text, unsigned char* out) {
    // Takes exactly one character and knows no escapes. The test for a zero in second place keeps
    // the third from being read past the end of the text.
    if (text[0] != '\'' || text[1] == '\0' || text[2] != '\'') return nullptr;
    out[0] = static_cast<unsigned char>(text[1]);
    stored_ = 1;
    return text + 3;
  }

  // A double-quoted text: up to the closing quote outside parentheses, a single quote, or
  // n - 1 characters; \" stands for a quote.
  const char* Text(const char* text, unsigned char* out, std::uint32_t capacity) {
    if (*text != '"' || capacity == 0) return nullptr;
    ++text;
    std::uint32_t length = 0;
    int nesting = 0;
    // Keeps one byte free for the terminator stored after the loop. With a capacity of 4, "abcdef"
    // stores abc and a zero, and the position stays at the d.
    while (length + 1 < capacity && *text != '\0') {
      if (*text == '"' && nesting <= 0) break;
      if (*text == '\'') break;
      if (*text == '(') ++nesting;
      if (*text == ')') --nesting;
      // Skips the backslash so that the quote behind it is stored as a character and does not end
      // the text.
      if (text[0] == '\\' && text[1] == '"') ++text;
      out[length++] = static_cast<unsigned char>(*text++);
    }
    out[length++] = '\0';
    // Only a double quote is consumed; if a single quote ended the text, it is left for the
    // caller.
    if (*text == '"') ++text;
    stored_ = length;
    return text;
  }

  GtiState& state_;
  bool zeroFill_;
  std::uint32_t stored_ = 0;
};

// Skips a default value written in the format: up to the next %, * or . outside quotes.
const char* SkipDefault(const char* format) {
  char quote = 0;
  for (; *format != '\0'; ++format) {
    if (quote != 0) {
      if (*format == '\\' && format[1] != '\0') {
        ++format;
      } else if (*format == quote) {
        quote = 0;
      }
      continue;
    }
    if (*format == '\'' || *format == '"') {
      quote = *format;
    } else if (*format == '%' || *format == '*' || *format == '.') {
      break;
    }
  }
  return format;
}

// The "}" that closes the group body starting after "{".
const char* GroupEnd(const char* body) {
  int depth = 1;
  for (; *body != '\0'; ++body) {
    if (*body == '{') ++depth;
    if (*body == '}' && --depth == 0) return body;
  }
  return nullptr;
}

class ArgumentParser {
 public:
  ArgumentParser(GtiState& state, unsigned char* output) : state_(state), out_(output) {}

  // Parses the format range [format, end) against the text; null on failure.
  const char* Run(const char* text, const char* format, const char* end) {
    while (text != nullptr) {
      format = SkipBlanks(format);
      // end is needed because a group body stops at its closing brace, not at a zero. Reaching it
      // is success, and unread text is left to the caller.
      if (format >= end || *format == '\0') return text;
      text = SkipBlanks(text);
      // A dot in the format always starts a directive, so it cannot serve as literal text to
      // match.
      if (*format == '.' ) {
        format = Directive(&text, format, end);
        if (format == nullptr) return nullptr;
      } else if (format[0] == '%' && format[1] == '%') {
        if (*text != '%') return nullptr;
        ++text;
        format += 2;
      } else if (*format == '%' || (format[0] == '*' && format[1] == '%')) {
        format = Conversion(&text, format);
        if (format == nullptr) return nullptr;
      } else {
        if (*text != *format) return nullptr;
        ++text;
        ++format;
      }
    }
    return nullptr;
  }

 private:
  const char* Directive(const char** text, const char* format, const char* end) {
    if (format[1] == '.') {
      // From here on values may be missing; Conversion then stores zeros or the default.
      state_.optional = true;
      return format + 2;
    }
    if (std::strncmp(format, ".na", 3) == 0) {
      state_.packed = true;
      return format + 3;
    }
    if (std::strncmp(format, ".al", 3) == 0) {
      state_.packed = false;
      return format + 3;
    }
    if (format[1] == '+') {
      std::int32_t skip = 0;
      const char* after = gti_parse_int_arg(&skip, format + 2);
      if (after == nullptr || skip < 0) return nullptr;
      // Skips output bytes without writing them, so they keep their content.
      out_ += skip;
      return after;
    }
    if (format[1] == 'G') {
      const char* p = SkipBlanks(format + 2);
      std::int32_t repeat = 1;
      if (*p == '[') {
        p = gti_parse_int_arg(&repeat, p + 1);
        if (p == nullptr || *p != ']') return nullptr;
        p = SkipBlanks(p + 1);
      }
      if (*p != '{') return nullptr;
      const char* body = p + 1;
      const char* close = GroupEnd(body);
      if (close == nullptr || close >= end) return nullptr;
      // Every pass reads the same body but continues in the text and the output: .G[3]{%d} takes
      // "1,2,3" and stores three numbers in a row. A count of zero or less stores nothing.
      for (std::int32_t i = 0; i < repeat; ++i) {
        *text = Run(*text, body, close);
        if (*text == nullptr) return nullptr;
      }
      return close + 1;
    }
    return nullptr;
  }

  // Rounds the real address up, not the offset from the start of the output: for size 4, an
  // address ending in 3 moves by (4 - 3) % 4 = 1, and an aligned one by 0.
  void Align(int size) {
    if (state_.packed || size == 1) return;
    const auto address = reinterpret_cast<std::uintptr_t>(out_);
    out_ += (size - address % size) % size;
  }

  const char* Conversion(const char** text, const char* format) {
    // The star may stand before or after the percent sign; both forms end up in suppressed below.
    const bool suppressedBefore = *format == '*';
    format += suppressedBefore ? 2 : 1;
    const std::uint16_t type = ReadConversion(state_, &format);
    // A text without a length is refused along with handlers and lists, because the number of
    // bytes to store must be known from the format.
    if (type == 0 || state_.count == kOpenCount || (type & kFlagHandler) != 0 || Kind(type) == kKindList) {
      return nullptr;
    }
    for (int i = 0; i < state_.dimensions; ++i) {
      // Must come before bytes is computed, which depends on the dimensions filled in here.
      if (state_.dimensionFromArgument[i]) state_.dimension[i] = state_.lastArrayCount;
    }
    const bool suppressed = suppressedBefore || (type & kFlagSuppress) != 0;
    const int size = ElementSize(type);
    const std::uint32_t bytes = size * (state_.dimensions == 0 ? 1 : state_.Elements());
    const bool constant = *format == '=';
    const bool withDefault = state_.optional && *format == '~';
    const bool noValue = **text == ')' || **text == ',' || **text == '\0';
    if (!suppressed) Align(size);

    // The value after '=' is taken from the format; the text is neither read nor moved.
    if (constant) {
      format = ValueParser(state_, true).Parse(format + 1, out_);
      if (format == nullptr) return nullptr;
      out_ += bytes;
      return format;
    }
    if (noValue) {
      if (!state_.optional) return nullptr;
      if (suppressed) {
        // A suppressed field is cleared, with its width taken as a number of bytes, or 4 without
        // one.
        const std::uint32_t room = state_.width != 0 ? state_.width : 4;
        std::memset(out_, 0, room);
        out_ += room;
      } else if (withDefault) {
        format = ValueParser(state_, true).Parse(format + 1, out_);
        if (format == nullptr) return nullptr;
        out_ += bytes;
      } else {
        std::memset(out_, 0, bytes);
        out_ += bytes;
      }
      // The comma that marks an empty value is consumed, so in optional mode ",7" read with %d%d
      // stores 0 and 7.
      if (**text == ',') ++*text;
      return format;
    }
    // A suppressed conversion accepts only a missing value; any text in its place is an error.
    if (suppressed) return nullptr;
    if (withDefault) format = SkipDefault(format + 1);
    *text = ValueParser(state_, true).Parse(*text, out_);
    if (*text == nullptr) return nullptr;
    out_ += bytes;
    *text = SkipBlanks(*text);
    // The separating comma is consumed here, so conversions follow each other in the format
    // without one.
    if (**text == ',') ++*text;
    return format;
  }

  GtiState& state_;
  unsigned char* out_;
};

}  // namespace

// With a format, text must start after the opening parenthesis, which is not consumed here.
// Without one, only an empty pair of parentheses or no parenthesis at all is accepted.
const char* gti_parse_func_args(GtiState& state, const char* text, const char* format, void* output) {
  if (format == nullptr) {
    if (*text != '(') return text;
    text = SkipBlanks(text + 1);
    return *text == ')' ? text + 1 : nullptr;
  }
  ArgumentParser parser(state, static_cast<unsigned char*>(output));
  text = parser.Run(text, format, format + std::strlen(format));
  if (text == nullptr) return nullptr;
  const char* after = SkipBlanks(text);
  if (*after == ')') return after + 1;
  // When the closing parenthesis is optional, the position directly after the last value is
  // returned, before any blanks.
  return state.parenthesisOptional ? text : nullptr;
}

}  // namespace kalvex::gti

int gti_slookup(const char* name, const char* format, const char* reply, void* output) {
  if (reply == nullptr) return 0;
  kalvex::gti::GtiState state;
  // A value in a reply need not be followed by a closing parenthesis.
  state.parenthesisOptional = true;
  const char* value = reply;
  // The first occurrence of name and the first '=' after it decide where the value starts: "cd" in
  // "ab=1,cd=2" leads to 2. With a null name the reply is parsed from its beginning.
  if (name != nullptr) {
    const char* found = std::strstr(reply, name);
    if (found == nullptr) return 0;
    const char* equals = std::strchr(found, '=');
    if (equals == nullptr) return 0;
    value = equals + 1;
  }
  return kalvex::gti::gti_parse_func_args(state, value, format, output) != nullptr ? 1 : 0;
}
