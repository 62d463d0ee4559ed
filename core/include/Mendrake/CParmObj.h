// One typed parameter of a dispatcher message: text, bool, int or an untyped pointer that the
// parameter never owns. Only the value of the parameter's type is meaningful; the others stay
// 0, false, null and the empty text.
//
// Every member is inline, so each library that uses parameters compiles its own copy; all
// copies behave alike.
#pragma once

#include "Mendrake/CTString.h"
#include "Mendrake/Mendrake_export.h"

class MENDRAKE_EXPORT CParmObj : public CTString {
 public:
  static constexpr int kText = 1;
  static constexpr int kBool = 2;
  static constexpr int kInt = 3;
  static constexpr int kPointer = 4;

  CParmObj() = default;
  CParmObj(int value) : m_type(kInt), m_intValue(value) {}
  CParmObj(bool value) : m_type(kBool), m_boolValue(value) {}
  CParmObj(void* value) : m_type(kPointer), m_pointer(value) {}
  CParmObj(const char16_t* text) : CTString(text != nullptr ? text : u"") {}
  CParmObj(const char* utf8) : CTString(utf8) {}
  CParmObj(const CTString& text) : CTString(text) {}
  CParmObj(const CParmObj& other) : CTString() { *this = other; }
  ~CParmObj() override = default;

  // Takes the source's type and only the value of that type; everything else is cleared.
  CParmObj& operator=(const CParmObj& other) {
    if (this == &other) {
      return *this;
    }
    Clear();
    m_type = other.m_type;
    m_intValue = 0;
    m_boolValue = false;
    m_pointer = nullptr;
    switch (m_type) {
      case kText:
        CTString::operator=(other);
        break;
      case kBool:
        m_boolValue = other.m_boolValue;
        break;
      case kInt:
        m_intValue = other.m_intValue;
        break;
      case kPointer:
        m_pointer = other.m_pointer;
        break;
      default:
        break;
    }
    return *this;
  }

  int GetType() const { return m_type; }
  int GetIntValue() const { return m_intValue; }
  bool GetBoolValue() const { return m_boolValue; }
  void* GetPtrValue() const { return m_pointer; }

 private:
  int m_type = kText;
  int m_intValue = 0;
  bool m_boolValue = false;
  void* m_pointer = nullptr;
};
