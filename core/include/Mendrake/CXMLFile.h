// One XML file held in a DOM document: written as a tree of typed elements (the update history
// log) or read and searched (package descriptions, the firmware database). Every failed DOM
// step is logged at level 1 with the function's name and the step's code, and returns its
// error without touching any output argument.
//
// Nodes are platform::xml::Node handles (null when absent); a node list is a snapshot with a
// cursor, as the DOM's lists are walked with their next-node operation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Mendrake/CTString.h"
#include "Mendrake/Mendrake_export.h"
#include "platform/types.h"
#include "platform/xml/xml.h"

namespace Korvo::Ostrand::Interfaces::Mendrake {

// The value kinds an element's typed value may take.
enum VARENUM {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_UI2 = 18,
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// A typed value: only the member of its kind is meaningful. A date is in UTC.
struct VARIANT {
  VARENUM vt = VT_EMPTY;
  std::u16string bstrVal;
  std::uint16_t uiVal = 0;
  platform::xml::DateTime date;
};

class MENDRAKE_EXPORT XML_NAME_VALUE {
 public:
  // VT_BSTR keeps the text; VT_UI2 reads it as a decimal 16-bit number; other kinds keep only
  // the kind.
  XML_NAME_VALUE(CTString name, CTString value, VARENUM type);
  // A VT_DATE value from a UTC system time.
  XML_NAME_VALUE(CTString name, const SYSTEMTIME* time);

  CTString Name() const { return m_name; }
  VARIANT Value() const { return m_value; }

 private:
  CTString m_name;
  VARIANT m_value;
};

class MENDRAKE_EXPORT CXMLNodeList {
 public:
  CXMLNodeList() = default;
  explicit CXMLNodeList(std::vector<platform::xml::Node> nodes) : m_nodes(std::move(nodes)) {}

  long Length() const { return static_cast<long>(m_nodes.size()); }
  // Null outside 0..Length()-1.
  platform::xml::Node Item(long index) const;
  // The node at the cursor, moving the cursor on; null at the end.
  platform::xml::Node NextNode();
  void Reset() { m_cursor = 0; }

 private:
  std::vector<platform::xml::Node> m_nodes;
  std::size_t m_cursor = 0;
};

class MENDRAKE_EXPORT CXMLFile {
 public:
  static constexpr const char16_t* kSchemaInstanceNamespace = u"http://www.w3.org/2001/XMLSchema-instance";

  explicit CXMLFile(CTString path);

  // A new document with the XML declaration and the root element `name`; E_FAIL for an
  // empty name (nothing is created).
  HRESULT CreateRootNode(CTString name, platform::xml::Node* root);
  // The same, with the root naming `schema` as its schema location.
  HRESULT CreateRootNode(CTString name, CTString schema, platform::xml::Node* root);
  // An element appended to `parent` (to the document when null), with its typed value.
  HRESULT CreateNode(CTString name, VARIANT value, const platform::xml::Node& parent, platform::xml::Node* out);
  HRESULT CreateTextNode(CTString name, CTString text, const platform::xml::Node& parent, platform::xml::Node* out);
  HRESULT CreateAttributeNode(CTString name, CTString attribute, CTString value, const platform::xml::Node& parent,
                              platform::xml::Node* out);
  // CreateNode for each pair in order; E_FAIL at the first failure, 0 otherwise.
  HRESULT CreateNodes(std::vector<XML_NAME_VALUE> values, const platform::xml::Node& parent);

  // Loads the file, keeps its root element and the root's children.
  HRESULT GetRootNode(platform::xml::Node* root);
  // The number of the root's children kept by GetRootNode; -1 before.
  long GetNodesCount();
  HRESULT GetChildNodesOfNode(const platform::xml::Node& node, CXMLNodeList* list, long* count);
  // E_FAIL for a null node or an absent attribute.
  HRESULT GetAttributeForNode(const platform::xml::Node& node, CTString name, CTString* value);
  HRESULT GetTextForNode(const platform::xml::Node& node, CTString* text);
  // Item n of `list` (of the root's children when null) when it is an element named `name`.
  bool IsNthNodeAnElementWithName(int n, CTString name, platform::xml::Node* node, CXMLNodeList* list);
  // From the list's cursor on, the first node whose `attribute` is `value` exactly; 0 with a
  // null node when none matches.
  HRESULT FindNodeWithAttributeValue(CXMLNodeList* list, CTString attribute, CTString value,
                                     platform::xml::Node* node);
  // Writes the document to the path through a temporary file and a rename.
  HRESULT SaveDocumentToFile();

 private:
  HRESULT InitializeDOM();
  HRESULT AppendElement(CTString name, const platform::xml::Node& parent, platform::xml::Node* created);

  CTString m_path;
  std::optional<platform::xml::Document> m_document;
  platform::xml::Node m_root;
  std::optional<CXMLNodeList> m_children;
};

}  // namespace Korvo::Ostrand::Interfaces::Mendrake
