// The one text type of the library: UTF-16 text with UTF-8 views made on demand.
//
// Positions and lengths count UTF-16 units from 0. A position beyond the length throws
// std::out_of_range("invalid string position"); growing past the maximum size throws
// std::length_error("string too long"). Narrow text in and out is UTF-8; malformed input
// becomes U+FFFD rather than being refused.
//
// No locking: even reading the narrow view writes the object, so one object belongs to one
// thread at a time.
#pragma once

#include <string>

#include "Mendrake/Mendrake_export.h"

class MENDRAKE_EXPORT CTString {
 public:
  CTString();
  CTString(int value);
  CTString(const char* utf8);
  CTString(const char16_t* text);  // must not be null
  CTString(const std::string& utf8);
  CTString(const std::u16string& text);
  CTString(const CTString& other);
  CTString& operator=(const CTString& other);
  virtual ~CTString();

  // The narrow view stays valid until the next narrow conversion on this object.
  operator const char*();
  // The text's own terminated buffer; valid until the text changes.
  operator const char16_t*() const;
  operator std::string();
  operator std::u16string() const;

  // -1, 0 or 1, by UTF-16 unit; a proper prefix is smaller.
  int Compare(const CTString& other) const;
  bool operator==(const char* utf8) const;  // false for null
  bool operator==(const char16_t* text) const;  // false for null
  bool operator==(const CTString& other) const;

  // A null pointer appends nothing.
  CTString& operator+=(const char* utf8);
  CTString& operator+=(const char16_t* text);
  CTString& operator+=(const CTString& other);
  void Append(const char* utf8);
  void Append(const char16_t* text);
  void Append(const CTString& other);
  CTString operator+(const char* utf8) const;
  CTString operator+(const char16_t* text) const;
  CTString operator+(const CTString& other) const;

  // printf with the Windows rules; a format that cannot be applied leaves the text empty.
  void Format(const char* format, ...);
  void Format(const char16_t* format, ...);

  // Inserts the first `count` units of the text at `pos` (a count beyond the text, or a
  // negative one, inserts all of it); a null text inserts nothing. Returns the length afterwards.
  int Insert(int pos, const char* utf8, int count);
  int Insert(int pos, const char16_t* text, int count);

  // Sets the text from the registered resource-string table; false, text unchanged, while no
  // table is registered. True when the text is non-empty afterwards.
  bool LoadResourceId(int id);

  void Clear();
  void Empty();
  bool IsEmpty() const;
  int GetLength() const;

  // First occurrence at or after `start`, or -1. An empty `what` yields `start` when it is
  // not beyond the length.
  int Find(const char16_t* what, int start = 0) const;
  // Last occurrence beginning at or before `start` (negative or beyond the end: from the end),
  // or -1; -1 for null.
  int ReverseFind(const char16_t* what, int start = -1) const;

  CTString& TrimLeft(const char16_t* set);
  CTString& TrimRight(const char16_t* set);

  // `count` units from `start`; a negative count means up to the end. Empty for an empty text.
  CTString SubStr(int start, int count = -1) const;
  // Removes `count` units from `pos` (negative: up to the end); returns the text's buffer.
  const char16_t* Erase(int pos, int count);
  // Replaces `count` units at `pos` by `with`, in place; returns a copy of the result.
  CTString Replace(unsigned pos, unsigned count, CTString with);

  // Only ASCII letters change. Both return the text's buffer.
  const char16_t* MakeUpper();
  const char16_t* MakeLower();

  // The leading decimal integer: white space, an optional sign, digits; 0 when there are none.
  int ToInt() const;

 protected:
  // Convert into the wide (narrow) conversion buffer and return a pointer into it.
  const char16_t* CharToWChar(const char* utf8);
  const char* WCharToChar(const char16_t* text);

 private:
  std::u16string m_text;
  std::string m_narrowView;
  std::u16string m_wideBuffer;
  std::string m_narrowBuffer;
};
