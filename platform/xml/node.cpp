/*
 * Gives DOM-style access to a libxml2 tree: names, text, attributes, navigation, XPath queries and
 * edits. A Node pairs a raw libxml2 pointer with shared ownership of the DocumentState, so the
 * state lives as long as a handle to it remains. Edits do not free nodes: a child taken out goes
 * to DocumentState::Detach, and children are linked in by LinkLast. Text is UTF-16 at the
 * interface and UTF-8 inside. A null handle is an ordinary result of navigation; navigating from
 * it gives null or an empty list, and edits on it return E_INVALIDARG.
 */
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "platform/xml/document_state.h"
#include "platform/xml/xml.h"

namespace platform::xml {
namespace {

// Climbs the parent links from `node`, which itself counts as a match, so AppendChild also refuses
// to append a node to itself.
bool IsInTree(xmlNodePtr ancestor, xmlNodePtr node) {
  for (xmlNodePtr at = node; at != nullptr; at = at->parent) {
    if (at == ancestor) return true;
  }
  return false;
}

// Links `child` (unlinked) as the last child of `parent`. Not xmlAddChild: that merges adjacent
// text nodes and frees one, which a Node handle may still hold.
void LinkLast(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  // `last` is still the old last child here, or null for an empty parent, so it has to be read
  // before it is overwritten below.
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

// The qualified name of an attribute or element as written: "prefix:local" or "local".
std::string QualifiedName(xmlNodePtr node) {
  std::string name = node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "";
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
  }
  return name;
}

// Matches the name as written, prefix included, not the namespace URI. Namespace declarations are
// not found here: libxml2 keeps them in nsDef, apart from the properties list.
xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& name) {
  for (xmlAttrPtr attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    // The cast works because xmlAttr starts with the same fields as xmlNode, up to and including
    // `ns`, and QualifiedName reads only `name` and `ns`.
    if (QualifiedName(reinterpret_cast<xmlNodePtr>(attribute)) == name) {
      return attribute;
    }
  }
  return nullptr;
}

// The namespace declaration that an "xmlns" or "xmlns:p" attribute name stands for.
bool IsNamespaceDeclaration(const std::string& name, std::string* prefix) {
  if (name == "xmlns") {
    prefix->clear();
    return true;
  }
  // "xmlns:" is six characters long, so the bare "xmlns:" without a prefix after it is not taken
  // for a declaration. For "xmlns:xsi" the prefix is "xsi".
  if (name.starts_with("xmlns:") && name.size() > 6) {
    *prefix = name.substr(6);
    return true;
  }
  return false;
}

// Looks only at declarations made on this very element, not at inherited ones. The default
// declaration has a null prefix in libxml2 and is matched by the empty string, which is what
// IsNamespaceDeclaration hands out for "xmlns".
xmlNsPtr FindDeclaration(xmlNodePtr element, const std::string& prefix) {
  for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
    const std::string declared = ns->prefix != nullptr ? reinterpret_cast<const char*>(ns->prefix) : "";
    if (declared == prefix) return ns;
  }
  return nullptr;
}

// The first and last child as the DOM sees them. libxml2 points an entity reference's children at
// the entity's declaration in the document type; the DOM's children of a reference are the
// entity's content, so a walk never wanders from the reference into the declarations (whose
// siblings lead back to the same reference: a walk that never ends).
// The node whose children list is the DOM's children of `node`; null when it has none.
xmlNodePtr ChildrenHolder(xmlNodePtr node) {
  // An attribute's text nodes are not offered as children; its value is read through Text.
  if (node == nullptr || node->type == XML_ATTRIBUTE_NODE) return nullptr;
  if (node->type == XML_ENTITY_REF_NODE) {
    xmlNodePtr entity = node->children;
    // A reference to an undeclared entity has no declaration to point at, and so no children.
    return entity != nullptr && entity->type == XML_ENTITY_DECL ? entity : nullptr;
  }
  return node;
}

xmlNodePtr FirstChildOf(xmlNodePtr node) {
  xmlNodePtr holder = ChildrenHolder(node);
  return holder == nullptr ? nullptr : holder->children;
}

xmlNodePtr LastChildOf(xmlNodePtr node) {
  xmlNodePtr holder = ChildrenHolder(node);
  return holder == nullptr ? nullptr : holder->last;
}

}  // namespace

Node::Node(std::shared_ptr<DocumentState> document, _xmlNode* node) : document_(std::move(document)), node_(node) {}

NodeType Node::Type() const {
  if (node_ == nullptr) return NodeType::kOther;
  // Entity references, document types and other kinds without a case become kOther, for which Name
  // gives an empty string.
  switch (node_->type) {
    case XML_ELEMENT_NODE: return NodeType::kElement;
    case XML_ATTRIBUTE_NODE: return NodeType::kAttribute;
    case XML_TEXT_NODE: return NodeType::kText;
    case XML_CDATA_SECTION_NODE: return NodeType::kCData;
    case XML_PI_NODE: return NodeType::kProcessingInstruction;
    case XML_COMMENT_NODE: return NodeType::kComment;
    case XML_DOCUMENT_NODE: return NodeType::kDocument;
    default: return NodeType::kOther;
  }
}

std::u16string Node::Name() const {
  switch (Type()) {
    case NodeType::kElement:
    case NodeType::kAttribute: return FromXmlChars(BAD_CAST QualifiedName(node_).c_str());
    case NodeType::kProcessingInstruction: return FromXmlChars(node_->name);
    case NodeType::kText: return u"#text";
    case NodeType::kCData: return u"#cdata-section";
    case NodeType::kComment: return u"#comment";
    case NodeType::kDocument: return u"#document";
    case NodeType::kOther: break;
  }
  return {};
}

std::u16string Node::Text() const {
  if (node_ == nullptr) return {};
  // xmlNodeGetContent returns a new string made of the text of the whole subtree, with entity
  // references resolved; the caller has to release it with xmlFree.
  xmlChar* content = xmlNodeGetContent(node_);
  std::u16string text = FromXmlChars(content);
  xmlFree(content);
  return text;
}

// Leaf nodes are rewritten in place. Elements and attributes lose all their children and get a
// single text node instead. Unfit text is refused before anything is touched, so E_INVALIDARG
// means the old content is still there.
HRESULT Node::SetText(std::u16string_view text) {
  if (node_ == nullptr || !IsXmlText(text)) return E_INVALIDARG;
  const std::string utf8 = ToUtf8(text);
  switch (node_->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      // These keep their content literally; only elements and attributes would parse "&".
      xmlNodeSetContent(node_, BAD_CAST utf8.c_str());
      return S_OK;
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      break;
    default:
      return E_FAIL;
  }
  // xmlUnlinkNode moves `children` on to the next sibling, which is what ends this loop. Each
  // child keeps its own subtree, so handles to deeper nodes stay readable too.
  while (xmlNodePtr child = node_->children) {
    xmlUnlinkNode(child);
    document_->Detach(child);
  }
  // Empty text leaves the node with no child at all, so FirstChild is then null instead of an
  // empty text node.
  if (!utf8.empty()) {
    // The new text node takes its characters as they are: "a&b" stays three characters and is
    // escaped only on output.
    xmlNodePtr textNode = xmlNewDocTextLen(node_->doc, BAD_CAST utf8.data(), static_cast<int>(utf8.size()));
    if (textNode == nullptr) return E_OUTOFMEMORY;
    LinkLast(node_, textNode);
  }
  return S_OK;
}

HRESULT Node::SetDateTime(const DateTime& utc) { return SetText(FormatDateTime(utc)); }

std::optional<DateTime> Node::GetDateTime() const {
  if (node_ == nullptr) return std::nullopt;
  std::u16string text = Text();
  const auto first = text.find_first_not_of(u" \t\r\n");
  const auto last = text.find_last_not_of(u" \t\r\n");
  // For blank text both searches give npos, so this check has to come before the length is
  // computed. With " 2024-05-01T12:34:56Z" and a trailing newline, first is 1, last is 20, and the
  // 20 characters between the blanks are parsed.
  if (first == std::u16string::npos) return std::nullopt;
  return ParseDateTime(std::u16string_view(text).substr(first, last - first + 1));
}

// The root element's parent is the document node. A node that was created or removed and hangs
// nowhere gives a null handle.
Node Node::Parent() const {
  if (node_ == nullptr || node_->parent == nullptr) return {};
  return Node(document_, node_->parent);
}
Node Node::FirstChild() const {
  xmlNodePtr child = FirstChildOf(node_);
  return child == nullptr ? Node() : Node(document_, child);
}
Node Node::LastChild() const {
  xmlNodePtr child = LastChildOf(node_);
  return child == nullptr ? Node() : Node(document_, child);
}
Node Node::NextSibling() const {
  // libxml2 chains the attributes of an element through next and prev, but in the DOM an attribute
  // has no siblings.
  if (node_ == nullptr || node_->type == XML_ATTRIBUTE_NODE || node_->next == nullptr) return {};
  return Node(document_, node_->next);
}
Node Node::PreviousSibling() const {
  if (node_ == nullptr || node_->type == XML_ATTRIBUTE_NODE || node_->prev == nullptr) return {};
  return Node(document_, node_->prev);
}

// The list is a snapshot: nodes may be moved or removed while a caller goes through it.
std::vector<Node> Node::ChildNodes() const {
  std::vector<Node> children;
  for (xmlNodePtr child = FirstChildOf(node_); child != nullptr; child = child->next) {
    children.push_back(Node(document_, child));
  }
  return children;
}

std::vector<Node> Node::SelectNodes(std::u16string_view xpath) const {
  std::vector<Node> found;
  // Without a document there is nothing to build an XPath context on, so the answer is an empty
  // list.
  if (node_ == nullptr || node_->doc == nullptr) return found;
  xmlXPathContextPtr context = xmlXPathNewContext(node_->doc);
  if (context == nullptr) return found;
  // A bad expression is reported as no match; the error goes nowhere instead of stderr.
  context->error = [](void*, xmlErrorPtr) {};
  // Makes relative expressions start at this node; a leading "/" still starts at the document. No
  // namespace prefixes are registered here, so an expression cannot use the prefixes declared in
  // the document.
  context->node = node_;
  const std::string expression = ToUtf8(xpath);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expression.c_str(), context);
  // An expression that yields a number, string or boolean, such as count(*), also ends up as no
  // match.
  if (result != nullptr && result->type == XPATH_NODESET && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr node = result->nodesetval->nodeTab[i];
      // Namespace results are xmlNs structures, not xmlNode, and belong to the result object freed
      // below, so no handle may be made of them.
      if (node->type != XML_NAMESPACE_DECL) {
        found.push_back(Node(document_, node));
      }
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return found;
}

Node Node::SelectSingleNode(std::u16string_view xpath) const {
  std::vector<Node> found = SelectNodes(xpath);
  return found.empty() ? Node() : found.front();
}

// Returns S_FALSE for a missing attribute and leaves *value as it was, so callers can preset a
// default. Names like "xmlns:p" are answered from the element's own declarations.
HRESULT Node::GetAttribute(std::u16string_view name, std::u16string* value) const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE || value == nullptr || name.empty()) return E_INVALIDARG;
  const std::string qualified = ToUtf8(name);
  std::string prefix;
  if (IsNamespaceDeclaration(qualified, &prefix)) {
    const xmlNsPtr ns = FindDeclaration(node_, prefix);
    if (ns == nullptr) return S_FALSE;
    *value = FromXmlChars(ns->href);
    return S_OK;
  }
  const xmlAttrPtr attribute = FindAttribute(node_, qualified);
  if (attribute == nullptr) return S_FALSE;
  xmlChar* content = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
  *value = FromXmlChars(content);
  xmlFree(content);
  return S_OK;
}

// Tries in turn a namespace declaration, an attribute that exists already, a new one with a known
// prefix, and a new one under its plain name. The name is checked before the first change to the
// tree.
HRESULT Node::SetAttribute(std::u16string_view name, std::u16string_view value) {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE || name.empty() || !IsXmlText(value)) return E_INVALIDARG;
  const std::string qualified = ToUtf8(name);
  const std::string utf8 = ToUtf8(value);
  // Zero means a valid name; the second argument of 0 allows no surrounding blanks. A name such as
  // "1bad" or "a:b:c" stops here.
  if (xmlValidateQName(BAD_CAST qualified.c_str(), 0) != 0) return E_INVALIDARG;
  std::string prefix;
  if (IsNamespaceDeclaration(qualified, &prefix)) {
    if (const xmlNsPtr existing = FindDeclaration(node_, prefix)) {
      // Only the URI is exchanged and the xmlNs itself stays, since elements and attributes point
      // at it; they all follow to the new URI.
      xmlFree(const_cast<xmlChar*>(existing->href));
      existing->href = xmlStrdup(BAD_CAST utf8.c_str());
      return S_OK;
    }
    return xmlNewNs(node_, BAD_CAST utf8.c_str(), prefix.empty() ? nullptr : BAD_CAST prefix.c_str()) != nullptr
               ? S_OK
               : E_FAIL;
  }
  // Replacing a value: the old text nodes may be held by handles, so they are detached, not freed.
  if (const xmlAttrPtr existing = FindAttribute(node_, qualified)) {
    // Keeps the attribute node itself, so handles to it see the new value.
    return Node(document_, reinterpret_cast<xmlNodePtr>(existing)).SetText(value);
  }
  const std::size_t colon = qualified.find(':');
  if (colon != std::string::npos) {
    const std::string attributePrefix = qualified.substr(0, colon);
    // Searches this element and its ancestors, so the declaration has to be set before the
    // attribute that uses it. If the prefix is unknown, the code falls through and stores the
    // whole "p:local" as the name, which FindAttribute still matches.
    if (const xmlNsPtr ns = xmlSearchNs(node_->doc, node_, BAD_CAST attributePrefix.c_str())) {
      return xmlNewNsProp(node_, ns, BAD_CAST qualified.substr(colon + 1).c_str(), BAD_CAST utf8.c_str()) != nullptr
                 ? S_OK
                 : E_FAIL;
    }
  }
  // xmlNewProp keeps the value literally (xmlNewDocProp would parse entity references).
  return xmlNewProp(node_, BAD_CAST qualified.c_str(), BAD_CAST utf8.c_str()) != nullptr ? S_OK : E_FAIL;
}

HRESULT Node::AppendChild(const Node& child) {
  // Comparing `doc` as well as the state turns away nodes of a tree that Replace has retired: they
  // share the state but not the current document.
  if (node_ == nullptr || child.node_ == nullptr || child.document_ != document_ || child.node_->doc != node_->doc) {
    return E_INVALIDARG;
  }
  if (node_->type != XML_ELEMENT_NODE && node_->type != XML_DOCUMENT_NODE) return E_FAIL;
  switch (child.node_->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      break;
    default:
      return E_INVALIDARG;
  }
  if (IsInTree(child.node_, node_)) return E_FAIL;  // a node cannot hold itself
  // Keeps the document well formed: no text beside the root and only one root element. Appending
  // the present root again is allowed and moves it to the end.
  if (node_->type == XML_DOCUMENT_NODE) {
    if (child.node_->type == XML_TEXT_NODE || child.node_->type == XML_CDATA_SECTION_NODE) return E_FAIL;
    const xmlNodePtr root = xmlDocGetRootElement(node_->doc);
    if (child.node_->type == XML_ELEMENT_NODE && root != nullptr && root != child.node_) return E_FAIL;
  }
  // LinkLast expects an unlinked node, so a child that sits elsewhere is moved, not copied. A
  // child in the detached set may stay listed there, since being in a tree is what counts when the
  // state is freed.
  xmlUnlinkNode(child.node_);
  LinkLast(node_, child.node_);
  return S_OK;
}

HRESULT Node::RemoveChild(const Node& child) {
  if (node_ == nullptr || child.node_ == nullptr || child.document_ != document_) return E_INVALIDARG;
  // An attribute's parent is its element although it is not a child, so it needs its own check.
  if (child.node_->parent != node_ || child.node_->type == XML_ATTRIBUTE_NODE) return S_FALSE;
  xmlUnlinkNode(child.node_);
  document_->Detach(child.node_);
  return S_OK;
}

Document Node::OwnerDocument() const { return Document(document_); }

}  // namespace platform::xml
