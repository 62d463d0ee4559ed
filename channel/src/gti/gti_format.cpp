/*
 * Renders a printf-like format and its arguments into a bounded character buffer. The public
 * functions pass their argument list to FormatInto, which copies plain text and has ReadConversion
 * decode each conversion into a GtiState. PutConversion then fetches the arguments that state
 * calls for and writes them as a number, text, base64 block or nested array. All writing goes
 * through one Output, which drops what does not fit. A conversion that cannot be formatted ends
 * the run early, and the result is still terminated.
 */
#include "gti/gti_format.h"

#include <cstdint>
#include <cstring>

#include "gti/gti_state.h"
#include "util/base64.h"

namespace kalvex::gti {
namespace {

constexpr char kBel = '\a';
constexpr int kMaxText = 1024;

// The output, cut where the 10,000-byte limit would be passed (room is kept for the terminator).
class Output {
 public:
  // end_ is the last byte of the permitted range and is never given to Put, so Terminate always
  // has a place for the zero.
  explicit Output(char* start) : at_(start), end_(start + kOutputLimit - 1) {}
  void Put(char c) {
    if (at_ < end_) *at_++ = c;
  }
  void Put(const char* text) {
    while (*text != '\0') Put(*text++);
  }
  void PutN(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) Put(text[i]);
  }
  std::size_t Room() const { return static_cast<std::size_t>(end_ - at_); }
  char* Terminate() {
    *at_ = '\0';
    return at_;
  }
  char* at() { return at_; }
  // There is no check here: the caller must already have limited n to Room(), as PutBase64 does.
  void Advance(std::size_t n) { at_ += n; }

 private:
  char* at_;
  char* end_;
};

// A va_list may be an array type, which would decay to a pointer as a parameter. Inside a struct
// it can be passed by reference, so the reads in PutConversion advance the very list that
// FormatInto holds.
struct Arguments {
  va_list list;
};

// Widens an element to 32 bits, with sign extension for signed types: the byte 0xFF becomes
// 0xFFFFFFFF when signed and 255 when not. memcpy is used because the address need not be aligned.
std::uint32_t ReadElement(const unsigned char* at, std::uint16_t type) {
  switch (ElementSize(type)) {
    case 1: {
      const std::uint8_t v = at[0];
      return IsSigned(type) ? static_cast<std::uint32_t>(static_cast<std::int8_t>(v)) : v;
    }
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return IsSigned(type) ? static_cast<std::uint32_t>(static_cast<std::int16_t>(v)) : v;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
}

void PutNumber(Output& out, const GtiState& state, std::uint32_t raw) {
  const std::uint16_t type = state.type;
  const bool hex = state.base == 16 && (type & kFlagBitField) == 0;
  const bool isSigned = IsSigned(type) && !hex;
  std::uint32_t magnitude = raw;
  if ((type & kFlagBitField) != 0) {
    const int width = BitWidth(type);
    // A width of 32 needs its own mask, because shifting a 32-bit value by 32 is undefined.
    magnitude = (raw >> BitPosition(type)) & (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1);
  }
  const bool negative = isSigned && static_cast<std::int32_t>(raw) < 0;
  // Unsigned subtraction also works for the smallest value: 0x80000000 gives the magnitude
  // 2147483648.
  if (negative) magnitude = 0u - raw;

  // A signed number gives one column of its width to the sign. With width 5, -42 has a field of 4
  // and prints as a minus, two blanks and 42. Without a width the field is two digits per byte in
  // hex, otherwise 11.
  int field = state.width != 0 ? state.width - (isSigned ? 1 : 0) : (hex ? 2 * ElementSize(type) : 11);
  // Brings the field into 0 to 15, so the digit loop cannot run past digits[16].
  field = ((field % 16) + 16) % 16;
  char digits[16];
  int count = 0;
  const std::uint32_t base = hex ? 16 : 10;
  // Digits are produced lowest first and printed backwards. The field cuts off the high ones:
  // 12345 as %2u stores 5 and 4 and prints 45.
  do {
    const std::uint32_t digit = magnitude % base;
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    magnitude /= base;
  } while (magnitude != 0 && count < field);
  // The loop stores one digit even when the field is 0; this drops it again.
  if (count > field) count = field;

  if (negative) {
    out.Put('-');
  } else if (isSigned && state.width != 0) {
    out.Put('+');
  }
  if (state.width != 0) {
    for (int i = count; i < field; ++i) out.Put(' ');
  } else if (hex) {
    out.Put("0x");
  }
  while (count > 0) out.Put(digits[--count]);
}

// Reads at most limit characters, so the text may lack a terminator. A width both cuts and pads on
// the right: with width 5, "abcdefg" gives "abcde" and "ab" is followed by three blanks.
void PutText(Output& out, const GtiState& state, const char* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  if (state.width != 0) {
    if (length > state.width) length = state.width;
    out.PutN(text, length);
    for (std::size_t i = length; i < state.width; ++i) out.Put(' ');
  } else {
    out.PutN(text, length);
  }
}

void PutBase64(Output& out, const unsigned char* bytes, std::uint32_t length) {
  out.Put("%b64:");
  // Three bytes become four characters, so the input is cut to the whole groups that fit: room for
  // 10 characters means 2 groups and at most 6 bytes.
  const std::size_t groups = out.Room() / 4;
  const std::uint32_t fits = groups * 3 < length ? static_cast<std::uint32_t>(groups * 3) : length;
  out.Advance(static_cast<std::size_t>(gti_base64_encode(bytes, static_cast<int>(fits), out.at())));
}

// Elements of one dimension level; the innermost level holds numbers or one text.
class ArrayWriter {
 public:
  ArrayWriter(Output& out, const GtiState& state) : out_(out), state_(state) {}

  // Recurses once per dimension. A 2 by 3 array prints as {{1,2,3},{4,5,6}}; with state_.bare set
  // only the innermost braces go, giving {1,2,3,4,5,6}.
  void Level(int level, const unsigned char* at) {
    if (level < 0 || level >= kMaxDimensions) return;  // the parser never builds deeper arrays
    const bool innermost = level == state_.dimensions - 1;
    const std::size_t stride = Stride(level);
    if (innermost && Kind(state_.type) == kKindText) {
      PutText(out_, state_, reinterpret_cast<const char*>(at), state_.dimension[level]);
      return;
    }
    const bool braces = !(innermost && state_.bare);
    if (braces) out_.Put('{');
    for (std::uint16_t i = 0; i < state_.dimension[level]; ++i) {
      if (innermost) {
        PutNumber(out_, state_, ReadElement(at + i * stride, state_.type));
        const bool lastOfRow = i + 1 == state_.dimension[level];
        // Numbers with a width are already separated by their padding, so they get no comma.
        if (state_.width == 0 && !lastOfRow) out_.Put(',');
        // The counter is a member and carries on across rows: with perLine 4, a 2 by 3 array
        // breaks after the first number of its second row.
        if (++onLine_ == state_.perLine) {
          out_.Put("\r\n");
          onLine_ = 0;
        }
      } else {
        if (i > 0) out_.Put(',');  // between the sub-arrays, with or without their braces
        Level(level + 1, at + i * stride);
      }
    }
    if (braces) out_.Put('}');
  }

 private:
  // Bytes from one element of `level` to the next.
  std::size_t Stride(int level) const {
    // For 2-byte elements in a 2 by 3 array this gives 6 bytes at level 0 and 2 at level 1.
    std::size_t stride = static_cast<std::size_t>(ElementSize(state_.type));
    const bool textLeaf = Kind(state_.type) == kKindText;
    for (int i = level + 1; i < state_.dimensions; ++i) stride *= state_.dimension[i];
    if (textLeaf && level == state_.dimensions - 1) stride = 1;
    return stride;
  }
  Output& out_;
  const GtiState& state_;
  std::uint16_t onLine_ = 0;
};

void PutConversion(Output& out, GtiState& state, Arguments& args) {
  const std::uint16_t kind = Kind(state.type);
  // Plain numbers and characters are passed by value; open texts, arrays and base64 blocks are
  // passed by address.
  const bool scalar = (state.dimensions == 0 && !(kind == kKindText && !state.isChar) && state.base != 64) ||
                      state.isChar;
  if (scalar) {
    const std::uint32_t value = va_arg(args.list, unsigned int);
    if (state.isChar) {
      const char c = static_cast<char>(value);
      PutText(out, state, &c, 1);
      return;
    }
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);  // the low 8, 16 or 32 bits, little-endian
    PutNumber(out, state, ReadElement(bytes, state.type));
    return;
  }
  const auto* data = static_cast<const unsigned char*>(va_arg(args.list, const void*));
  // The sizes for '#' dimensions follow the data address in the argument list, in dimension order.
  // They are read before the null test, so a null address prints nothing but the next conversion
  // still finds its own argument.
  for (int i = 0; i < state.dimensions; ++i) {
    if (state.dimensionFromArgument[i]) state.dimension[i] = static_cast<std::uint16_t>(va_arg(args.list, int));
  }
  if (data == nullptr) return;
  if (state.base == 64) {
    PutBase64(out, data, state.Elements());
    return;
  }
  if (kind == kKindText && state.dimensions == 0) {
    PutText(out, state, reinterpret_cast<const char*>(data), kMaxText);
    return;
  }
  if (state.Elements() == 0) return;
  ArrayWriter(out, state).Level(0, data);
}

// Formats into an output of at most 10,000 bytes; the address of its terminating zero.
char* FormatInto(char* output, const char* format, Arguments& args) {
  Output out(output);
  if (format == nullptr) return out.Terminate();
  GtiState state;
  for (const char* p = format; *p != '\0';) {
    // The three-character switch sets or clears bare and prints nothing itself.
    if (p[0] == kBel && p[1] == 'b' && (p[2] == '-' || p[2] == '+')) {
      state.bare = p[2] == '-' ? 1 : 0;
      p += 3;
      continue;
    }
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    if (p[1] == '%') {
      out.Put('%');
      p += 2;
      continue;
    }
    ++p;
    const std::uint16_t type = ReadConversion(state, &p);
    // Formatting stops here for good: neither the rest of the format nor its arguments are looked
    // at, and the output keeps what came before.
    if (type == 0 || (type & kFlagHandler) != 0 || Kind(type) == kKindList) break;
    PutConversion(out, state, args);
  }
  return out.Terminate();
}

}  // namespace
}  // namespace kalvex::gti

char* gti_sprintf_va(char* output, const char* format, va_list arguments) {
  if (output == nullptr) return nullptr;
  kalvex::gti::Arguments args;
  // Working on a copy leaves the caller's list where it was; the copy needs its own va_end.
  va_copy(args.list, arguments);
  char* end = kalvex::gti::FormatInto(output, format, args);
  va_end(args.list);
  return end;
}

char* gti_sprintf(char* output, const char* format, ...) {
  if (format == nullptr) return nullptr;
  va_list arguments;
  va_start(arguments, format);
  char* end = gti_sprintf_va(output, format, arguments);
  va_end(arguments);
  return end;
}
