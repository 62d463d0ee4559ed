// Reading one conversion of the GTI grammar.
#include "gti/gti_state.h"

namespace kalvex::gti {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int BitsOf(std::uint16_t kind) { return kind == kKind8 ? 8 : kind == kKind16 ? 16 : 32; }

// The suffix after a numeric size: u, d, x, X or b(pos,n). 0 when invalid.
std::uint16_t ReadSuffix(GtiState& state, const char** position, std::uint16_t kind) {
  // The caller's position moves only on success, since p is a local copy. The hex suffix sets
  // state.base and leaves the type without kFlagSigned.
  const char* p = *position;
  std::uint16_t type = kind;
  switch (*p) {
    case 'u':
      ++p;
      break;
    case 'd':
      type |= kFlagSigned;
      ++p;
      break;
    case 'x':
    case 'X':
      state.base = 16;
      ++p;
      break;
    case 'b': {
      std::int32_t bit = 0;
      std::int32_t width = 0;
      if (p[1] != '(') return 0;
      p = gti_parse_int_arg(&bit, p + 2);
      if (p == nullptr || *p != ',') return 0;
      p = gti_parse_int_arg(&width, p + 1);
      if (p == nullptr || *p != ')') return 0;
      ++p;
      // The field has to lie inside its element: hb(4,8) ends at bit 12 of 16 and passes, qb(4,8)
      // is refused because 12 exceeds 8.
      if (width < 1 || bit < 0 || bit + width > BitsOf(kind)) return 0;
      type |= kFlagBitField | static_cast<std::uint16_t>(bit << 6) | static_cast<std::uint16_t>(width << 11);
      break;
    }
    default:
      return 0;
  }
  *position = p;
  return type;
}

// q, h or l; nothing means 32-bit. A suffix must follow in every case.
std::uint16_t ReadSize(const char** position) {
  const char* p = *position;
  std::uint16_t kind = kKind32;
  switch (*p) {
    case 'q': kind = kKind8; ++p; break;
    case 'h': kind = kKind16; ++p; break;
    case 'l': kind = kKind32; ++p; break;
    default: break;
  }
  *position = p;
  return kind;
}

bool ReadDimensions(GtiState& state, const char** position) {
  const char* p = *position;
  // A '[' beyond kMaxDimensions is not consumed; it stays in the format for the caller.
  while (*p == '[' && state.dimensions < kMaxDimensions) {
    const int index = state.dimensions;
    // '#' only marks the dimension. Its size is filled in later, by the formatter from its
    // arguments and by the parser from the count of the previous value.
    if (p[1] == '#') {
      state.dimensionFromArgument[index] = true;
      p += 2;
    } else {
      std::int32_t size = 0;
      p = gti_parse_int_arg(&size, p + 1);
      if (p == nullptr || size < 0 || size > 0xFFFF) return false;
      state.dimension[index] = static_cast<std::uint16_t>(size);
    }
    if (*p != ']') return false;
    ++p;
    ++state.dimensions;
  }
  *position = p;
  return true;
}

// The inner conversion of a list: optional v, a size letter and a suffix.
std::uint16_t ReadInner(GtiState& state, const char** position) {
  const char* p = *position;
  std::uint16_t flags = 0;
  if (*p == 'v') {
    flags = kFlagHandler;
    ++p;
  }
  const std::uint16_t kind = ReadSize(&p);
  const std::uint16_t type = ReadSuffix(state, &p, kind);
  if (type == 0) return 0;
  *position = p;
  return type | flags;
}

}  // namespace

// The parts come in a fixed order: width, '&' with a line length, prefix, kind, dimensions. A
// result of 0 means failure; *position is then unchanged, but the state may already be partly
// overwritten.
std::uint16_t ReadConversion(GtiState& state, const char** position) {
  state.ResetConversion();
  const char* p = *position;

  // Two digits at most, so the width stays within 0 to 99. In %123d the width is 12 and the
  // left-over 3 fails as a suffix.
  for (int digits = 0; digits < 2 && IsDigit(*p); ++digits, ++p) {
    state.width = static_cast<std::uint16_t>(state.width * 10 + (*p - '0'));
  }
  bool afterPerLine = false;
  if (*p == '&') {
    std::int32_t perLine = 0;
    p = gti_parse_int_arg(&perLine, p + 1);
    if (p == nullptr || perLine <= 0 || perLine >= kNoLineBreaks) return 0;
    state.perLine = static_cast<std::uint16_t>(perLine);
    afterPerLine = true;
  }
  std::uint16_t flags = 0;
  std::uint16_t type = 0;
  if (!afterPerLine && (*p == '*' || *p == 'v')) {
    flags = *p == '*' ? kFlagSuppress : kFlagHandler;
    ++p;
  }
  if (flags != 0 && *p == 'l') {
    ++p;
    type = ReadSuffix(state, &p, kKind32);
  } else if (*p == 'c') {
    ++p;
    state.isChar = true;
    type = kKindText;
  } else if (*p == 's') {
    ++p;
    // All three characters are compared, so a bit field without a size letter, such as b(0,4),
    // still reaches the last branch.
    type = kKindText;
  } else if ((p[0] == 'b' || p[0] == 'B') && p[1] == '6' && p[2] == '4') {
    if (flags != 0) return 0;
    p += 3;
    state.base = 64;
    type = kKind8;
  } else if (*p == '{') {
    ++p;
    if (*p != '}') {
      state.innerType = ReadInner(state, &p);
      if (state.innerType == 0) return 0;
      // The handler flag of the inner conversion is copied to the list, so a caller that tests
      // only the returned type sees it.
      if ((state.innerType & kFlagHandler) != 0) flags |= kFlagHandler;
    }
    if (*p != '}') return 0;
    ++p;
    type = kKindList;
  } else {
    const std::uint16_t kind = ReadSize(&p);
    type = ReadSuffix(state, &p, kind);
  }
  if (type == 0) return 0;
  type |= flags;

  // A character takes no dimensions, so a '[' after %c is left in the format.
  if (!state.isChar && !ReadDimensions(state, &p)) return 0;
  if (state.dimensions == 0) {
    state.count = (Kind(type) == kKindText && !state.isChar) ? kOpenCount : 0;
  } else {
    // With a '#' dimension the size is not known yet, which is why the formatter and the parser
    // call Elements() again once they have filled it in.
    state.count = static_cast<std::uint16_t>(state.Elements());
  }
  state.type = type;
  *position = p;
  return type;
}

}  // namespace kalvex::gti
