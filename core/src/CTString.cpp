/*
 * Wraps a UTF-16 string, m_text, with conversions to and from UTF-8 and a set of editing calls.
 * Narrow input is mostly converted by CharToWChar() into m_wideBuffer and then handled like wide
 * text. Narrow results sit in buffers owned by the object, so a returned pointer holds until the
 * buffer or text behind it changes. Positions and lengths count UTF-16 units, so a surrogate pair
 * counts as two.
 */
#include "Mendrake/CTString.h"

#include <algorithm>
#include <cstdarg>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "Mendrake/ResourceStringTable.h"
#include "platform/text/ascii_case.h"
#include "platform/text/codec.h"
#include "platform/text/format.h"

namespace {

// Callers rely on these exact texts, whatever the standard library would have said.
void ThrowIfBeyond(long long pos, std::size_t length) {
  // The wide signed parameter takes both int and unsigned positions, so -1 is caught here. A
  // position equal to the length is allowed.
  if (pos < 0 || static_cast<unsigned long long>(pos) > length) {
    throw std::out_of_range("invalid string position");
  }
}

void ThrowIfTooLong(std::size_t currentLength, std::size_t added, std::size_t maxSize) {
  // Subtracts rather than adds, so the check cannot wrap; currentLength is within maxSize already.
  if (added > maxSize - currentLength) {
    throw std::length_error("string too long");
  }
}

// Maps a negative count to npos, which means up to the end for substr() and erase() and from the
// end for rfind().
std::size_t ToCount(int count) {
  return count < 0 ? std::u16string::npos : static_cast<std::size_t>(count);
}

bool IsBlank(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }

}  // namespace

CTString::CTString() = default;

CTString::CTString(int value) {
  const std::string digits = std::to_string(value);
  m_text.assign(digits.begin(), digits.end());
}

CTString::CTString(const char* utf8) {
  if (utf8 != nullptr) {
    m_text = CharToWChar(utf8);
  }
}

CTString::CTString(const char16_t* text) : m_text(text) {}

CTString::CTString(const std::string& utf8) { m_text = CharToWChar(utf8.c_str()); }

CTString::CTString(const std::u16string& text) : m_text(text) {}

CTString::CTString(const CTString& other) = default;

CTString& CTString::operator=(const CTString& other) {
  if (this != &other) {
    m_text = other.m_text;
    m_narrowView = other.m_narrowView;
    m_wideBuffer = other.m_wideBuffer;
    m_narrowBuffer = other.m_narrowBuffer;
  }
  return *this;
}

CTString::~CTString() = default;

CTString::operator const char*() {
  m_narrowBuffer = platform::text::Utf16ToUtf8(m_text);
  // Kept apart from m_narrowBuffer, so a later WCharToChar() or std::string conversion does not
  // invalidate the returned pointer.
  m_narrowView = m_narrowBuffer;
  return m_narrowView.c_str();
}

CTString::operator const char16_t*() const { return m_text.c_str(); }

CTString::operator std::string() {
  m_narrowBuffer = platform::text::Utf16ToUtf8(m_text);
  return m_narrowBuffer;
}

CTString::operator std::u16string() const { return m_text; }

// Orders by code unit, not by locale, and reduces the result to -1, 0 or 1: "a" against "B" gives
// 1.
int CTString::Compare(const CTString& other) const {
  const int order = m_text.compare(other.m_text);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool CTString::operator==(const char* utf8) const {
  // Converted apart from the conversion buffer, so comparing never changes the object.
  return utf8 != nullptr && m_text == platform::text::Utf8ToUtf16(utf8);
}

bool CTString::operator==(const char16_t* text) const { return text != nullptr && m_text == text; }

bool CTString::operator==(const CTString& other) const { return m_text == other.m_text; }

CTString& CTString::operator+=(const char* utf8) {
  Append(utf8);
  return *this;
}

CTString& CTString::operator+=(const char16_t* text) {
  Append(text);
  return *this;
}

CTString& CTString::operator+=(const CTString& other) {
  Append(other);
  return *this;
}

void CTString::Append(const char* utf8) {
  if (utf8 != nullptr) {
    Append(CharToWChar(utf8));
  }
}

void CTString::Append(const char16_t* text) {
  if (text != nullptr) {
    const std::u16string_view added(text);
    ThrowIfTooLong(m_text.size(), added.size(), m_text.max_size());
    m_text.append(added);
  }
}

void CTString::Append(const CTString& other) {
  ThrowIfTooLong(m_text.size(), other.m_text.size(), m_text.max_size());
  m_text.append(other.m_text);
}

CTString CTString::operator+(const char* utf8) const {
  CTString result(*this);
  result.Append(utf8);
  return result;
}

CTString CTString::operator+(const char16_t* text) const {
  CTString result(*this);
  result.Append(text);
  return result;
}

CTString CTString::operator+(const CTString& other) const {
  CTString result(*this);
  result.Append(other);
  return result;
}

void CTString::Format(const char* format, ...) {
  std::string narrow;
  bool formatted = false;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    formatted = platform::text::TryVFormat(narrow, format, args);
    va_end(args);
  }
  m_text = formatted ? CharToWChar(narrow.c_str()) : u"";
}

// Formats into a local before m_text changes, so an argument may point at this string's own text.
// A null format or a failed conversion leaves the string empty.
void CTString::Format(const char16_t* format, ...) {
  std::u16string wide;
  bool formatted = false;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    formatted = platform::text::TryVFormat(wide, format, args);
    va_end(args);
  }
  if (formatted) {
    m_text = std::move(wide);
  } else {
    m_text.clear();
  }
}

int CTString::Insert(int pos, const char* utf8, int count) {
  if (utf8 == nullptr) {
    return GetLength();
  }
  // The count applies after conversion, so it counts UTF-16 units, not UTF-8 bytes.
  return Insert(pos, CharToWChar(utf8), count);
}

// Inserting u"XYZ" at 1 with count 2 turns "abc" into "aXYbc" and returns 5, the new length. A
// negative count takes the whole text; a pos equal to the length appends.
int CTString::Insert(int pos, const char16_t* text, int count) {
  if (text == nullptr) {
    return GetLength();
  }
  ThrowIfBeyond(pos, m_text.size());
  std::u16string_view inserted(text);
  if (count >= 0) {
    inserted = inserted.substr(0, static_cast<std::size_t>(count));
  }
  ThrowIfTooLong(m_text.size(), inserted.size(), m_text.max_size());
  m_text.insert(static_cast<std::size_t>(pos), inserted);
  return GetLength();
}

// Without a registered table the old text stays; otherwise the lookup replaces it, and an empty
// result counts as failure.
bool CTString::LoadResourceId(int id) {
  CResourceStringTable* table = CResourceStringTable::Registered();
  if (table == nullptr) {
    return false;
  }
  m_text = table->Lookup(id);
  return !m_text.empty();
}

void CTString::Clear() { m_text.clear(); }

void CTString::Empty() { m_text.clear(); }

bool CTString::IsEmpty() const { return m_text.empty(); }

int CTString::GetLength() const { return static_cast<int>(m_text.size()); }

int CTString::Find(const char16_t* what, int start) const {
  if (what == nullptr || start < 0) {
    return -1;
  }
  const std::size_t found = m_text.find(what, static_cast<std::size_t>(start));
  return found == std::u16string::npos ? -1 : static_cast<int>(found);
}

// start is the last index at which a match may begin: in "abab", u"ab" is found at 0 for start 1
// and at 2 for a negative start.
int CTString::ReverseFind(const char16_t* what, int start) const {
  if (what == nullptr) {
    return -1;
  }
  const std::size_t found = m_text.rfind(what, ToCount(start));
  return found == std::u16string::npos ? -1 : static_cast<int>(found);
}

// set lists single units, not a prefix: trimming u"xy" from "yxab" leaves "ab".
CTString& CTString::TrimLeft(const char16_t* set) {
  if (set == nullptr || m_text.empty()) {
    return *this;
  }
  const std::size_t first = m_text.find_first_not_of(set);
  if (first == std::u16string::npos) {
    m_text.clear();
  } else {
    m_text.erase(0, first);
  }
  return *this;
}

CTString& CTString::TrimRight(const char16_t* set) {
  if (set == nullptr || m_text.empty()) {
    return *this;
  }
  const std::size_t last = m_text.find_last_not_of(set);
  if (last == std::u16string::npos) {
    m_text.clear();
  } else {
    m_text.erase(last + 1);
  }
  return *this;
}

// An empty string returns empty for any start, without the range check. From "abcd", start 1 and
// count 2 give "bc", start 4 gives an empty string and start 5 throws.
CTString CTString::SubStr(int start, int count) const {
  if (m_text.empty()) {
    return CTString();
  }
  ThrowIfBeyond(start, m_text.size());
  return CTString(m_text.substr(static_cast<std::size_t>(start), ToCount(count)));
}

const char16_t* CTString::Erase(int pos, int count) {
  ThrowIfBeyond(pos, m_text.size());
  m_text.erase(static_cast<std::size_t>(pos), ToCount(count));
  return m_text.c_str();
}

// Changes this string and returns a copy of it. The replacement is passed by value, so a string
// may be its own replacement.
CTString CTString::Replace(unsigned pos, unsigned count, CTString with) {
  ThrowIfBeyond(pos, m_text.size());
  // Limits the count to what is left: position 3 and count 5 on "abcd" remove one unit. Without
  // the limit the subtraction below could wrap.
  const std::size_t removed = std::min<std::size_t>(count, m_text.size() - pos);
  ThrowIfTooLong(m_text.size() - removed, with.m_text.size(), m_text.max_size());
  m_text.replace(pos, removed, with.m_text);
  return *this;
}

const char16_t* CTString::MakeUpper() {
  platform::text::MakeUpperAscii(m_text);
  return m_text.c_str();
}

const char16_t* CTString::MakeLower() {
  platform::text::MakeLowerAscii(m_text);
  return m_text.c_str();
}

int CTString::ToInt() const {
  // As the run time's wide conversion with a 32-bit long: clamps on overflow.
  std::size_t i = 0;
  while (i < m_text.size() && IsBlank(m_text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < m_text.size() && (m_text[i] == u'+' || m_text[i] == u'-')) {
    negative = m_text[i] == u'-';
    ++i;
  }
  constexpr long long kMax = std::numeric_limits<int>::max();
  long long magnitude = 0;
  // Conversion stops at the first non-digit: " -12ab" gives -12, and text without digits gives 0.
  for (; i < m_text.size() && m_text[i] >= u'0' && m_text[i] <= u'9'; ++i) {
    // Capping at kMax + 1 keeps the next multiplication in range and leaves room for the lowest
    // int: "-2147483648" needs a magnitude of 2147483648, while the same digits without the sign
    // clamp to 2147483647.
    magnitude = std::min(magnitude * 10 + (m_text[i] - u'0'), kMax + 1);
  }
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp(value, -kMax - 1, kMax));
}

// Fills m_wideBuffer and leaves m_text alone. The next call overwrites the result, and null gives
// an empty string rather than a null pointer.
const char16_t* CTString::CharToWChar(const char* utf8) {
  if (utf8 == nullptr) {
    m_wideBuffer.clear();
  } else {
    m_wideBuffer = platform::text::Utf8ToUtf16(utf8);
  }
  return m_wideBuffer.c_str();
}

const char* CTString::WCharToChar(const char16_t* text) {
  if (text == nullptr) {
    m_narrowBuffer.clear();
  } else {
    m_narrowBuffer = platform::text::Utf16ToUtf8(text);
  }
  return m_narrowBuffer.c_str();
}
