// The GTI conversion grammar shared by the formatter and the parser, and the per-call state.
// A conversion (after "%"): [width][&per-line][*|v][size][suffix][dims], where size is q, h, l,
// c, s, b64 or {inner} and the suffix is u, d, x, X or b(pos,n); see gti_conversion.cpp.
#pragma once

#include <cstdint>

namespace kalvex::gti {

// Type word: element kind in bits 0-2, then flags; bit-field position and width above.
constexpr std::uint16_t kKindMask = 0x7;
constexpr std::uint16_t kKind8 = 1;
constexpr std::uint16_t kKind16 = 2;
constexpr std::uint16_t kKindList = 3;
constexpr std::uint16_t kKind32 = 4;
constexpr std::uint16_t kKindText = 5;  // a character or a text; element size 1
constexpr std::uint16_t kFlagHandler = 1 << 3;   // "v"
constexpr std::uint16_t kFlagSuppress = 1 << 4;  // "*"
constexpr std::uint16_t kFlagBitField = 1 << 5;
constexpr std::uint16_t kFlagSigned = 1 << 6;  // only without a bit field (bits 6-10 are its position then)

constexpr std::uint16_t kNoLineBreaks = 0xFFFF;
constexpr std::uint16_t kOpenCount = 0xFFFF;
constexpr int kMaxDimensions = 3;
constexpr int kOutputLimit = 10000;

inline std::uint16_t Kind(std::uint16_t type) { return type & kKindMask; }
inline int BitPosition(std::uint16_t type) { return (type >> 6) & 0x1F; }
inline int BitWidth(std::uint16_t type) { return (type >> 11) & 0x1F; }
inline bool IsSigned(std::uint16_t type) { return (type & kFlagBitField) == 0 && (type & kFlagSigned) != 0; }
inline int ElementSize(std::uint16_t type) {
  switch (Kind(type)) {
    case kKind16: return 2;
    case kKind32: return 4;
    default: return 1;
  }
}

struct GtiState {
  // The conversion just read.
  std::uint16_t width = 0;  // 0: none
  std::uint8_t base = 10;   // 10, 16, or 64 for base64
  std::uint8_t bare = 0;    // no braces around the innermost list, no quotes around text
  std::uint16_t type = 0;
  std::uint16_t innerType = 0;
  std::uint16_t perLine = kNoLineBreaks;
  std::uint16_t count = 0;  // elements: 0 scalar, kOpenCount a text without dimensions
  bool isChar = false;      // "c" (a text conversion otherwise)
  std::uint8_t dimensions = 0;
  std::uint16_t dimension[kMaxDimensions] = {};
  bool dimensionFromArgument[kMaxDimensions] = {};  // written as "#"
  // Per call.
  std::uint16_t lastArrayCount = 0;  // the value of "#" in parsed text
  char* outStart = nullptr;
  char* outEnd = nullptr;
  // Parser modes.
  bool parenthesisOptional = false;
  bool optional = false;
  bool packed = false;

  void ResetConversion() {
    const std::uint8_t keepBare = bare;
    const std::uint16_t keepLast = lastArrayCount;
    char* keepStart = outStart;
    char* keepEnd = outEnd;
    const bool keepParen = parenthesisOptional, keepOptional = optional, keepPacked = packed;
    *this = GtiState();
    bare = keepBare;
    lastArrayCount = keepLast;
    outStart = keepStart;
    outEnd = keepEnd;
    parenthesisOptional = keepParen;
    optional = keepOptional;
    packed = keepPacked;
  }
  // The element count once the dimensions are known (1 for a scalar).
  std::uint32_t Elements() const {
    std::uint32_t n = 1;
    for (int i = 0; i < dimensions; ++i) n *= dimension[i];
    return n;
  }
};

// Reads the conversion that starts after "%", leaving `position` behind it. The type word, or 0
// for an invalid conversion. "#" dimensions are marked and left 0 for the caller to fill.
std::uint16_t ReadConversion(GtiState& state, const char** position);

// One integer: optional blanks and sign, decimal digits or 0x and hex digits (plain hex digits
// too when hexDigits is set), at most maxDigits digits. Null when there is none.
const char* gti_parse_int_arg(std::int32_t* value, const char* text, int maxDigits = 50, bool hexDigits = false);

// An integer expression with operators from `lowestLevel` (2: && ||, 3: & | ^, 4: comparisons,
// 5: + -, 6: * /, 7: **). Null on a syntax error or a division by zero.
const char* gti_parse_int_expression(std::int32_t* value, const char* text, int lowestLevel = 2, int maxDigits = 50,
                                     bool hexDigits = false);

}  // namespace kalvex::gti
