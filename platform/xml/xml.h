// The XML DOM document the system's code expects: load, navigate, create, transform, validate, save.
//
// Loading never touches the network, never loads a DTD and never substitutes external entities;
// text nodes that hold only white space are dropped, as a DOM that does not preserve white space
// does. Saving writes UTF-8 with exactly one XML declaration, indented, through a temporary file
// and a rename. Names and texts are UTF-16 on this side.
//
// Node is a small value: a handle to one node that shares ownership of its document, so a node
// stays valid as long as any handle to it (or its document) lives. A default Node is null; every
// navigation that finds nothing gives a null Node.
//
// Results are HRESULTs where callers log them: S_OK; S_FALSE when a lookup found nothing;
// E_INVALIDARG for a null node, an empty name or a node of another document; E_FAIL for a
// document that does not parse, a transform or validation that fails; HRESULT_FROM_WIN32 of the
// file error when a file cannot be read or written. A Status adds the reason in words.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/hresult.h"
#include "platform/types.h"

struct _xmlNode;

namespace platform::xml {

class Document;
struct DocumentState;

// The DOM's node type numbers.
enum class NodeType : int {
  kOther = 0,
  kElement = 1,
  kAttribute = 2,
  kText = 3,
  kCData = 4,
  kProcessingInstruction = 7,
  kComment = 8,
  kDocument = 9,
};

struct Status {
  HRESULT code = S_OK;
  std::string reason;  // UTF-8; for a parse error with its line, as "line 3: ..."
  bool ok() const { return SUCCEEDED(code); }
};

// A date and time in UTC, written as xs:dateTime ("2024-05-01T12:34:56Z", with ".mmm" before the
// "Z" when the milliseconds are not 0).
struct DateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const DateTime&) const = default;
};
std::u16string FormatDateTime(const DateTime& utc);
// Accepts xs:dateTime with an optional fraction and an optional "Z" or "+00:00"; other offsets
// are converted to UTC. Nothing for text that is not a valid date and time.
std::optional<DateTime> ParseDateTime(std::u16string_view text);

class Node {
 public:
  Node() = default;

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  // Same node of the same document.
  bool operator==(const Node& other) const { return node_ == other.node_; }

  NodeType Type() const;
  // The DOM's nodeName: the qualified element or attribute name, the processing instruction's
  // target, "#text", "#comment", "#cdata-section", "#document".
  std::u16string Name() const;

  // The text of the node and all its descendants, in document order.
  std::u16string Text() const;
  // Replaces the node's children by one text node holding `text` literally: "&" and "<" are
  // escaped when saved and read back as written. On an attribute, sets its value. E_INVALIDARG
  // for a character XML 1.0 cannot carry (most control characters), which no reader could load.
  HRESULT SetText(std::u16string_view text);
  // The text written as xs:dateTime (the typed date value of the DOM).
  HRESULT SetDateTime(const DateTime& utc);
  std::optional<DateTime> GetDateTime() const;

  Node Parent() const;
  Node FirstChild() const;
  Node LastChild() const;
  Node NextSibling() const;
  Node PreviousSibling() const;
  // The child nodes in document order (elements, texts, comments, ...), not the attributes.
  std::vector<Node> ChildNodes() const;

  // XPath 1.0 from this node; a null node for no match or a bad expression.
  Node SelectSingleNode(std::u16string_view xpath) const;
  std::vector<Node> SelectNodes(std::u16string_view xpath) const;

  // Attributes by qualified name, compared exactly ("Id", "xsi:noNamespaceSchemaLocation").
  // S_FALSE when absent, leaving `value` unchanged.
  HRESULT GetAttribute(std::u16string_view name, std::u16string* value) const;
  // Sets or replaces the attribute. "xmlns:p" declares the namespace prefix p on this element;
  // "p:name" puts the attribute in that namespace when p is declared here or above.
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value);

  // Moves `child` (a node of the same document, created or taken from elsewhere in it) to the
  // end of this node's children.
  HRESULT AppendChild(const Node& child);
  // Takes `child` out of this node's children; S_FALSE when it is not a child of this node.
  HRESULT RemoveChild(const Node& child);

  Document OwnerDocument() const;

 private:
  friend class Document;
  friend struct DocumentState;
  Node(std::shared_ptr<DocumentState> document, _xmlNode* node);

  std::shared_ptr<DocumentState> document_;
  _xmlNode* node_ = nullptr;
};

class Document {
 public:
  // A new, empty document (no root element).
  Document();

  // Replace the content by the file's or the text's (nodes taken before stay valid and keep the
  // old content). On failure the document is left empty.
  Status Load(const std::filesystem::path& path);
  Status LoadXml(std::string_view utf8);
  Status LoadXml(std::u16string_view text);

  // Writes the document as UTF-8 through a temporary file beside `path` and a rename; any failed
  // step fails the save and leaves an existing file unchanged. Temporaries that earlier saves
  // killed mid-way left beside `path` are removed by the next save or load of it.
  Status Save(const std::filesystem::path& path) const;
  // The document as saved, as UTF-8 text.
  std::string Xml() const;

  // The document node itself, for navigation and XPath from the top.
  Node AsNode() const;
  Node DocumentElement() const;

  Node CreateElement(std::u16string_view name) const;  // null for an empty name
  Node CreateTextNode(std::u16string_view text) const;
  // A target of "xml" is the XML declaration: every save writes one, so appending it adds no node
  // (and succeeds). Other targets give a processing instruction node.
  HRESULT AppendProcessingInstruction(std::u16string_view target, std::u16string_view data);
  // Appends to the document itself: E_FAIL for a second root element.
  HRESULT AppendChild(const Node& child);

  // The encoding named by the loaded file's declaration ("UTF-8" when it named none). Saving
  // always writes UTF-8; setting anything else fails with E_INVALIDARG.
  std::u16string DeclaredEncoding() const;
  HRESULT SetDeclaredEncoding(std::u16string_view encoding);

  // Applies `styleSheet` (an XSLT document) to this document into `output`. The transform may
  // read nothing from the network and may write no file and create no folder; a style sheet that
  // tries fails the transform (E_FAIL with the reason).
  Status Transform(const Document& styleSheet, Document* output) const;

  // Validates against an XML Schema (W3C XSD) document; the reason lists the first errors.
  Status Validate(const Document& schema) const;

 private:
  friend class Node;
  explicit Document(std::shared_ptr<DocumentState> state);
  std::shared_ptr<DocumentState> state_;
};

}  // namespace platform::xml
