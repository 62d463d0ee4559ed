// Integer expressions of GTI values, evaluated in 32-bit signed arithmetic (wrapping).
#include <climits>
#include <cstdint>

#include "gti/gti_state.h"

namespace kalvex::gti {
namespace {

// Levels run from 2, the loosest binding, to this one, the tightest; beyond it only operands are
// read.
constexpr int kHighestLevel = 7;

const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps the low 32 bits: 2147483647 + 1 becomes -2147483648. The 64-bit input holds any sum,
// difference or product of two 32-bit values exactly.
std::int32_t Wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Squares and multiplies along the bits of the exponent: for 3**5 the bits 101 select the factors
// 3 and 81, giving 243. Unsigned arithmetic makes an overflow wrap instead of being undefined.
std::int32_t Power(std::int32_t base, std::int32_t exponent) {
  if (exponent < 2) return base;
  std::uint32_t result = 1;
  std::uint32_t factor = static_cast<std::uint32_t>(base);
  for (auto e = static_cast<std::uint32_t>(exponent); e != 0; e >>= 1) {
    if ((e & 1) != 0) result *= factor;
    factor *= factor;
  }
  return static_cast<std::int32_t>(result);
}

// The operator of `level` at `text` (its length, 0 for none).
int MatchOperator(int level, const char* text, char* op) {
  const char a = text[0];
  if (a == '\0') return 0;
  const char b = text[1];
  switch (level) {
    case 2:
      // Both logical operators share this level and are taken left to right, so 1||0&&0 is
      // (1||0)&&0, which is 0.
      if ((a == '&' && b == '&') || (a == '|' && b == '|')) {
        *op = a;
        return 2;
      }
      return 0;
    case 3:
      // A doubled character is left alone here so that level 2 can take it as a logical operator.
      if ((a == '&' || a == '|') && b != a) {
        *op = a;
        return 1;
      }
      if (a == '^') {
        *op = a;
        return 1;
      }
      return 0;
    case 4:
      // Two-character comparisons are tested before the single < and >, and are renamed to letters
      // so that op stays one character.
      if (b == '=' && (a == '=' || a == '!' || a == '<' || a == '>')) {
        *op = a == '=' ? 'e' : a == '!' ? 'n' : a == '<' ? 'l' : 'g';
        return 2;
      }
      if (a == '<' || a == '>') {
        *op = a;
        return 1;
      }
      return 0;
    case 5:
      if (a == '+' || a == '-') {
        *op = a;
        return 1;
      }
      return 0;
    case 6:
      if ((a == '*' && b != '*') || a == '/') {
        *op = a;
        return 1;
      }
      return 0;
    case 7:
      if (a == '*' && b == '*') {
        *op = 'p';
        return 2;
      }
      return 0;
    default:
      return 0;
  }
}

// The operands arrive by value, so result may point to the variable that held left, as it does in
// Level. A false return makes the whole expression fail.
bool Apply(char op, std::int32_t left, std::int32_t right, std::int32_t* result) {
  switch (op) {
    case '&': *result = left & right; return true;  // level 3 (level 2 below)
    case '|': *result = left | right; return true;
    case '^': *result = left ^ right; return true;
    case 'e': *result = left == right; return true;
    case 'n': *result = left != right; return true;
    case 'l': *result = left <= right; return true;
    case 'g': *result = left >= right; return true;
    case '<': *result = left < right; return true;
    case '>': *result = left > right; return true;
    case '+': *result = Wrap(std::int64_t{left} + right); return true;
    case '-': *result = Wrap(std::int64_t{left} - right); return true;
    case '*': *result = Wrap(std::int64_t{left} * right); return true;
    // Division by zero fails. INT_MIN / -1 does not fit in 32 bits, so it is answered with the
    // wrapped value INT_MIN.
    case '/':
      if (right == 0) return false;
      *result = (left == INT_MIN && right == -1) ? INT_MIN : left / right;
      return true;
    case 'p': *result = Power(left, right); return true;
    default: return false;
  }
}

struct Parser {
  // Limits the digits of each number in the expression, not the length of the expression.
  int maxDigits;
  bool hexDigits;

  // Parentheses restart at level 2 whatever level the expression began with. A sign belongs to a
  // number, so -(3) fails for lack of a digit after the minus.
  const char* Operand(std::int32_t* value, const char* text) const {
    text = SkipBlanks(text);
    if (*text == '(') {
      text = Level(value, text + 1, 2);
      if (text == nullptr) return nullptr;
      text = SkipBlanks(text);
      return *text == ')' ? text + 1 : nullptr;
    }
    return gti_parse_int_arg(value, text, maxDigits, hexDigits);
  }

  // Reads one operand from the next tighter level, then folds operators of its own level from the
  // left: 10-3-2 goes through 7 to 5. In 2+3*4 the right side comes from level 6 as 12, giving 14.
  // The same folding makes 2**3**2 equal 64.
  const char* Level(std::int32_t* value, const char* text, int level) const {
    if (level > kHighestLevel) return Operand(value, text);
    text = Level(value, text, level + 1);
    while (text != nullptr) {
      const char* at = SkipBlanks(text);
      char op = 0;
      const int length = MatchOperator(level, at, &op);
      if (length == 0) return text;
      std::int32_t right = 0;
      text = Level(&right, at + length, level + 1);
      if (text == nullptr) return nullptr;
      // Level 2 must be handled here, because Apply would treat the same characters as bitwise
      // operators. The right side has already been evaluated, so 0 && 1/0 fails and does not yield
      // 0.
      if (level == 2) {
        *value = op == '&' ? (*value != 0 && right != 0) : (*value != 0 || right != 0);
      } else if (!Apply(op, *value, right, value)) {
        return nullptr;
      }
    }
    return nullptr;
  }
};

}  // namespace

const char* gti_parse_int_arg(std::int32_t* value, const char* text, int maxDigits, bool hexDigits) {
  text = SkipBlanks(text);
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  int base = 10;
  // The prefix counts only when a hex digit follows; otherwise the 0 is read as a number and the
  // position stops at the x. The prefix does not use up maxDigits.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && DigitValue(text[2]) >= 0) {
    base = 16;
    text += 2;
  } else if (hexDigits) {
    base = 16;
  }
  std::uint32_t result = 0;
  int digits = 0;
  // Stops after maxDigits even if more digits follow: "1234" with a limit of 2 gives 12 and a
  // position at the 3. Larger numbers wrap, so 4294967295 becomes -1.
  for (; digits < maxDigits; ++digits, ++text) {
    const int digit = DigitValue(*text);
    if (digit < 0 || digit >= base) break;
    result = result * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  // Without a digit the result is null and *value keeps its old content.
  if (digits == 0) return nullptr;
  *value = static_cast<std::int32_t>(negative ? 0u - result : result);
  return text;
}

// lowestLevel decides which operators belong to the expression: starting at 5, "1+2<4" gives 3 and
// the position stops at the '<'.
const char* gti_parse_int_expression(std::int32_t* value, const char* text, int lowestLevel, int maxDigits,
                                     bool hexDigits) {
  const Parser parser{maxDigits, hexDigits};
  return parser.Level(value, text, lowestLevel);
}

}  // namespace kalvex::gti
