/*
 * Steps through a node's children in order, one per call to Next, until it returns false. Text and
 * comment nodes are returned too, with an empty name.
 */
#include "Mendrake/CElementTree.h"

CElementTree::CElementTree(const platform::xml::Node& parent) : m_children(parent.ChildNodes()) {}

bool CElementTree::Next(std::u16string* name, platform::xml::Node* node) {
  if (m_next >= m_children.size()) {
    return false;
  }
  const platform::xml::Node& child = m_children[m_next++];
  if (name != nullptr) {
    *name = child.Type() == platform::xml::NodeType::kElement ? child.Name() : std::u16string();
  }
  if (node != nullptr) {
    *node = child;
  }
  return true;
}

// The first match wins; a missing child and an empty one both give an empty string.
std::u16string CElementTree::ChildText(const platform::xml::Node& parent, std::u16string_view name) {
  CElementTree children(parent);
  std::u16string childName;
  platform::xml::Node child;
  while (children.Next(&childName, &child)) {
    if (childName == name) {
      return child.Text();
    }
  }
  return {};
}
