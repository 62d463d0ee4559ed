// Walks the child nodes of an element in document order. A child that is not an element
// (text, a comment) is still visited but has no name, so name lookups pass over it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Mendrake/Mendrake_export.h"
#include "platform/xml/xml.h"

class MENDRAKE_EXPORT CElementTree {
 public:
  explicit CElementTree(const platform::xml::Node& parent);

  // The next child and its element name (empty for a non-element); false after the last.
  bool Next(std::u16string* name, platform::xml::Node* node);

  // The text of the first child element named `name` (exactly), or empty.
  static std::u16string ChildText(const platform::xml::Node& parent, std::u16string_view name);

 private:
  std::vector<platform::xml::Node> m_children;
  std::size_t m_next = 0;
};
