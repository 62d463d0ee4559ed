/*
 * Reads, builds and saves one XML document at m_path through the platform's DOM. Work starts with
 * GetRootNode(), which loads the file, or CreateRootNode(), which begins a new document; both
 * replace the document held before. The other Create methods then add elements under a given
 * parent, the Get and Find methods read nodes, and SaveDocumentToFile() writes the result.
 * Failures come back as HRESULTs, many of them with a log entry.
 */
#include "Mendrake/CXMLFile.h"

#include <string>
#include <utility>

#include "MendrakeLog.h"
#include "platform/error/hresult.h"
#include "platform/fs/paths.h"

namespace Korvo::Ostrand::Interfaces::Mendrake {
namespace {

using platform::xml::Node;

// Takes a copy because the std::string conversion is non-const: it writes to the string's own
// buffer.
std::string Narrow(CTString text) { return static_cast<std::string>(text); }

}  // namespace

// For VT_UI2 the text is parsed and cut to 16 bits, so "65537" becomes 1. Types other than VT_BSTR
// and VT_UI2 take no value from the text.
XML_NAME_VALUE::XML_NAME_VALUE(CTString name, CTString value, VARENUM type) : m_name(std::move(name)) {
  m_value.vt = type;
  if (type == VT_BSTR) {
    m_value.bstrVal = static_cast<std::u16string>(value);
  } else if (type == VT_UI2) {
    m_value.uiVal = static_cast<std::uint16_t>(value.ToInt());
  }
}

XML_NAME_VALUE::XML_NAME_VALUE(CTString name, const SYSTEMTIME* time) : m_name(std::move(name)) {
  m_value.vt = VT_DATE;
  if (time != nullptr) {
    m_value.date = {time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond,
                    time->wMilliseconds};
  }
}

// An index out of range gives a null node, so callers test IsNull().
Node CXMLNodeList::Item(long index) const {
  return index >= 0 && index < Length() ? m_nodes[static_cast<std::size_t>(index)] : Node();
}

Node CXMLNodeList::NextNode() { return m_cursor < m_nodes.size() ? m_nodes[m_cursor++] : Node(); }

CXMLFile::CXMLFile(CTString path) : m_path(std::move(path)) {}

HRESULT CXMLFile::InitializeDOM() {
  // The platform's document never resolves externals, never validates on parse and drops
  // white-space text, as the DOM is set up here.
  m_document.emplace();
  // The root and child list belong to the replaced document; dropping them here means a load that
  // fails afterwards leaves no stale root.
  m_root = Node();
  m_children.reset();
  return S_OK;
}

// m_children is not filled here, so GetNodesCount() stays at -1 for a newly built document.
HRESULT CXMLFile::CreateRootNode(CTString name, Node* root) {
  if (name.IsEmpty()) {
    return E_FAIL;
  }
  HRESULT result = InitializeDOM();
  if (FAILED(result)) {
    return result;
  }
  // Added before the root because an XML declaration must come first in the file.
  result = m_document->AppendProcessingInstruction(u"xml", u"version='1.0' encoding='utf-8'");
  if (FAILED(result)) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::createProcessingInstruction() failed with: %x", result);
    return result;
  }
  Node created;
  result = AppendElement(name, Node(), &created);
  if (SUCCEEDED(result)) {
    m_root = created;
    if (root != nullptr) {
      *root = created;
    }
  }
  return result;
}

// Adds the schema attributes to a fresh root. Failures are folded into E_FAIL, and root is written
// after both attributes are in place.
HRESULT CXMLFile::CreateRootNode(CTString name, CTString schema, Node* root) {
  Node created;
  if (FAILED(CreateRootNode(name, &created))) {
    return E_FAIL;
  }
  // Declares the xsi prefix that the next attribute's name relies on.
  if (FAILED(created.SetAttribute(u"xmlns:xsi", kSchemaInstanceNamespace))) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::createAttribute(%s) failed with: %x", "xmlns:xsi", E_FAIL);
    return E_FAIL;
  }
  if (FAILED(created.SetAttribute(u"xsi:noNamespaceSchemaLocation", static_cast<std::u16string>(schema)))) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::createAttribute(%s) failed with: %x", "xsi:noNamespaceSchemaLocation",
                       E_FAIL);
    return E_FAIL;
  }
  if (root != nullptr) {
    *root = created;
  }
  return S_OK;
}

// Shared first step of the Create methods. A null parent places the element at document level, as
// the root needs. created must not be null and is written on success.
HRESULT CXMLFile::AppendElement(CTString name, const Node& parent, Node* created) {
  if (!m_document) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::createNode(%s) failed with: %x", Narrow(name).c_str(), E_FAIL);
    return E_FAIL;
  }
  Node element = m_document->CreateElement(static_cast<std::u16string>(name));
  if (element.IsNull()) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::createNode(%s) failed with: %x", Narrow(name).c_str(), E_FAIL);
    return E_FAIL;
  }
  const HRESULT appended = parent.IsNull() ? m_document->AppendChild(element) : Node(parent).AppendChild(element);
  if (FAILED(appended)) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::appendChild(%s) failed with: %x", Narrow(name).c_str(), appended);
    return appended;
  }
  *created = element;
  return S_OK;
}

// The element is attached before its value is set, so if setting the value fails, the element
// remains in the tree and out is left untouched. A VT_UI2 value of 7 is written as the text "7".
HRESULT CXMLFile::CreateNode(CTString name, VARIANT value, const Node& parent, Node* out) {
  Node element;
  HRESULT result = AppendElement(name, parent, &element);
  if (FAILED(result)) {
    return result;
  }
  switch (value.vt) {
    case VT_BSTR:
      result = element.SetText(value.bstrVal);
      break;
    case VT_UI2:
      result = element.SetText(CTString(static_cast<int>(value.uiVal)).operator std::u16string());
      break;
    case VT_DATE:
      result = element.SetDateTime(value.date);
      break;
    default:
      break;  // an element without a value
  }
  if (FAILED(result)) {
    MENDRAKE_LOG_ERROR("IXMLDOMNode::put_nodeTypedValue(%s) failed with: %x", Narrow(name).c_str(), result);
    return result;
  }
  if (out != nullptr) {
    *out = element;
  }
  return S_OK;
}

HRESULT CXMLFile::CreateTextNode(CTString name, CTString text, const Node& parent, Node* out) {
  Node element;
  HRESULT result = AppendElement(name, parent, &element);
  if (FAILED(result)) {
    return result;
  }
  result = element.SetText(static_cast<std::u16string>(text));
  if (FAILED(result)) {
    MENDRAKE_LOG_ERROR("IXMLDOMNode::put_text(%s) failed with: %x", Narrow(name).c_str(), result);
    return result;
  }
  if (out != nullptr) {
    *out = element;
  }
  return S_OK;
}

HRESULT CXMLFile::CreateAttributeNode(CTString name, CTString attribute, CTString value, const Node& parent,
                                      Node* out) {
  Node element;
  HRESULT result = AppendElement(name, parent, &element);
  if (FAILED(result)) {
    return result;
  }
  result = element.SetAttribute(static_cast<std::u16string>(attribute), static_cast<std::u16string>(value));
  if (FAILED(result)) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::createAttribute(%s) failed with: %x", Narrow(attribute).c_str(), result);
    return result;
  }
  if (out != nullptr) {
    *out = element;
  }
  return S_OK;
}

// Adds the pairs in order and stops at the first failure; elements added before it stay in the
// tree. A repeated name gives a second element.
HRESULT CXMLFile::CreateNodes(std::vector<XML_NAME_VALUE> values, const Node& parent) {
  for (const XML_NAME_VALUE& pair : values) {
    if (FAILED(CreateNode(pair.Name(), pair.Value(), parent, nullptr))) {
      return E_FAIL;
    }
  }
  return S_OK;
}

// Loads the file again on each call, so unsaved changes to the held document are lost. A failed
// load or a missing root element gives E_FAIL, whatever the underlying code.
HRESULT CXMLFile::GetRootNode(Node* root) {
  HRESULT result = InitializeDOM();
  if (FAILED(result)) {
    return result;
  }
  const std::string path = Narrow(m_path);
  const platform::xml::Status loaded = m_document->Load(platform::fs::ToNativePath(path));
  if (!loaded.ok()) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::load(%s) failed with: %x", path.c_str(), loaded.code);
    return E_FAIL;
  }
  Node element = m_document->DocumentElement();
  if (element.IsNull()) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::get_documentElement(%s) failed with: %x", path.c_str(), E_FAIL);
    return E_FAIL;
  }
  m_root = element;
  m_children.emplace(element.ChildNodes());
  if (root != nullptr) {
    *root = element;
  }
  return S_OK;
}

// -1 means no root has been loaded, while 0 means a loaded root without children.
long CXMLFile::GetNodesCount() { return m_children ? m_children->Length() : -1; }

HRESULT CXMLFile::GetChildNodesOfNode(const Node& node, CXMLNodeList* list, long* count) {
  if (node.IsNull()) {
    return E_FAIL;
  }
  if (list == nullptr) {
    MENDRAKE_LOG_ERROR("IXMLDOMNode::get_childNodes() failed: %x", E_POINTER);
    return E_POINTER;
  }
  *list = CXMLNodeList(node.ChildNodes());
  if (count != nullptr) {
    *count = list->Length();
  }
  return S_OK;
}

HRESULT CXMLFile::GetAttributeForNode(const Node& node, CTString name, CTString* value) {
  if (node.IsNull()) {
    return E_FAIL;
  }
  std::u16string found;
  const HRESULT result = node.GetAttribute(static_cast<std::u16string>(name), &found);
  // Compared with S_OK rather than tested by FAILED(), so a success code such as S_FALSE also
  // counts as not found.
  if (result != S_OK) {
    MENDRAKE_LOG_ERROR("IXMLDOMNamedNodeMap::getNamedItem(%s) failed with: %x", Narrow(name).c_str(), result);
    return E_FAIL;
  }
  if (value != nullptr) {
    *value = CTString(found);
  }
  return S_OK;
}

HRESULT CXMLFile::GetTextForNode(const Node& node, CTString* text) {
  if (node.IsNull()) {
    return E_FAIL;
  }
  if (text != nullptr) {
    *text = CTString(node.Text());
  }
  return S_OK;
}

// n counts from 0. A null list means the root's children from the last GetRootNode(). A node that
// is not an element gives false with nothing logged, and node is written on a match.
bool CXMLFile::IsNthNodeAnElementWithName(int n, CTString name, Node* node, CXMLNodeList* list) {
  const CXMLNodeList* from = list != nullptr ? list : (m_children ? &*m_children : nullptr);
  if (from == nullptr) {
    MENDRAKE_LOG_ERROR("IXMLDOMNodeList::get_item(%d) failed with: %x", n, E_POINTER);
    return false;
  }
  const Node item = from->Item(n);
  if (item.IsNull()) {
    MENDRAKE_LOG_ERROR("IXMLDOMNodeList::get_item(%d) failed with: %x", n, E_INVALIDARG);
    return false;
  }
  if (item.Type() != platform::xml::NodeType::kElement) {
    return false;
  }
  const CTString itemName(item.Name());
  if (!(itemName == name)) {
    MENDRAKE_LOG_TRACE("%s is not %s", Narrow(itemName).c_str(), Narrow(name).c_str());
    return false;
  }
  if (node != nullptr) {
    *node = item;
  }
  return true;
}

// Searches from the list's cursor and advances it, so a repeated call finds the next match: with
// three nodes and a match at index 1, the next call looks at index 2. No match still returns S_OK,
// with node set to null, so callers must test the node.
HRESULT CXMLFile::FindNodeWithAttributeValue(CXMLNodeList* list, CTString attribute, CTString value, Node* node) {
  if (list == nullptr || node == nullptr || attribute.IsEmpty()) {
    return E_FAIL;
  }
  const std::u16string wanted = static_cast<std::u16string>(value);
  for (Node candidate = list->NextNode(); !candidate.IsNull(); candidate = list->NextNode()) {
    std::u16string found;
    if (candidate.GetAttribute(static_cast<std::u16string>(attribute), &found) == S_OK && found == wanted) {
      *node = candidate;
      return S_OK;
    }
  }
  *node = Node();
  return S_OK;
}

// Needs a document from CreateRootNode() or GetRootNode(). Unlike loading, a failed save passes on
// the underlying code.
HRESULT CXMLFile::SaveDocumentToFile() {
  const std::string path = Narrow(m_path);
  if (!m_document) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::save(%s) failed with: %d", path.c_str(), E_FAIL);
    return E_FAIL;
  }
  // Written beside the target and renamed over it: a failed save leaves the old file whole.
  const platform::xml::Status saved = m_document->Save(platform::fs::ToNativePath(path));
  if (!saved.ok()) {
    MENDRAKE_LOG_ERROR("IXMLDOMDocument::save(%s) failed with: %d", path.c_str(), saved.code);
    return saved.code;
  }
  return S_OK;
}

}  // namespace Korvo::Ostrand::Interfaces::Mendrake
