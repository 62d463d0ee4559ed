#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error/last_error.h"
#include "platform/fs/input_file.h"
#include "platform/fs/parent_folder.h"
#include "platform/fs/temporary_files.h"
#include "platform/text/ascii_case.h"
#include "platform/xml/document_state.h"
#include "platform/xml/xml.h"

namespace platform::xml {
namespace {

// No network, no DTD, no entity substitution; errors are collected, never printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

HRESULT FromErrno(int errnoValue) { return HRESULT_FROM_WIN32(error::FromErrno(errnoValue)); }

std::string ErrnoReason(const std::string& what, const std::filesystem::path& path, int errnoValue) {
  return what + " " + path.string() + ": " + error::MessageTextUtf8(error::FromErrno(errnoValue));
}

bool IsBlank(const xmlChar* text) {
  for (const xmlChar* at = text; at != nullptr && *at != 0; ++at) {
    if (*at != ' ' && *at != '\t' && *at != '\n' && *at != '\r') return false;
  }
  return true;
}

// A DOM that does not keep white space drops the text nodes that hold nothing else.
void DropBlankText(xmlNodePtr node) {
  xmlNodePtr child = node->children;
  while (child != nullptr) {
    xmlNodePtr next = child->next;
    if (child->type == XML_TEXT_NODE && IsBlank(child->content)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankText(child);
    }
    child = next;
  }
}

Status Parse(DocumentState& state, std::string_view content, const char* url, const char* encoding) {
  ForbidNetworkLoads();
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr) {
    return {E_OUTOFMEMORY, "no memory for the XML parser"};
  }
  xmlDocPtr parsed = xmlCtxtReadMemory(context, content.data(), static_cast<int>(content.size()), url, encoding,
                                       kParseOptions);
  Status status;
  if (parsed == nullptr || !context->wellFormed) {
    const xmlError* failure = xmlCtxtGetLastError(context);
    std::string message = failure != nullptr && failure->message != nullptr ? failure->message : "not well-formed";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    status = {E_FAIL, "line " + std::to_string(failure != nullptr ? failure->line : 0) + ": " + message};
    xmlFreeDoc(parsed);
    parsed = xmlNewDoc(BAD_CAST "1.0");
  } else {
    DropBlankText(reinterpret_cast<xmlNodePtr>(parsed));
  }
  xmlFreeParserCtxt(context);
  state.Replace(parsed);
  return status;
}

std::string Serialize(xmlDocPtr doc) {
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &buffer, &size, "UTF-8", 1);
  std::string text(reinterpret_cast<const char*>(buffer), buffer != nullptr ? static_cast<std::size_t>(size) : 0);
  xmlFree(buffer);
  return text;
}

// Temporaries of saves that were killed mid-way go on the next load as well as the next save.
void RemoveStaleTemporariesOf(const std::filesystem::path& path) {
  const fs::ParentFolder folder = fs::OpenParentFolder(path);
  if (folder.fd) fs::RemoveStaleTemporaries(folder.fd.get(), folder.name);
}

}  // namespace

Document::Document() : state_(std::make_shared<DocumentState>()) {}
Document::Document(std::shared_ptr<DocumentState> state) : state_(std::move(state)) {}

Status Document::Load(const std::filesystem::path& path) {
  RemoveStaleTemporariesOf(path);
  // Without blocking, and only from a regular file: a FIFO planted under a document's name
  // would hold the reader for ever (and with it every program that waits for the reader).
  std::string content;
  if (const int failure = fs::ReadInputFile(path, content); failure != 0) {
    state_->Replace(xmlNewDoc(BAD_CAST "1.0"));
    if (failure == EINVAL || failure == EFBIG) {
      return {FromErrno(failure), "cannot read " + path.string() + ": " + fs::InputFileFailure(failure)};
    }
    return {FromErrno(failure), ErrnoReason("cannot open", path, failure)};
  }
  // The path is the base for relative references (a style sheet's includes).
  Status status = Parse(*state_, content, path.c_str(), nullptr);
  if (!status.ok()) {
    status.reason = path.string() + ": " + status.reason;
  }
  return status;
}

Status Document::LoadXml(std::string_view utf8) { return Parse(*state_, utf8, nullptr, nullptr); }

Status Document::LoadXml(std::u16string_view text) {
  // The text is UTF-8 once converted, whatever its declaration says.
  return Parse(*state_, ToUtf8(text), nullptr, "UTF-8");
}

Status Document::Save(const std::filesystem::path& path) const {
  const std::string content = Serialize(state_->doc);
  if (content.empty()) {
    return {E_OUTOFMEMORY, "cannot serialize the document"};
  }
  const fs::ParentFolder folder = fs::OpenParentFolder(path);
  if (!folder.fd) {
    return {FromErrno(folder.error), ErrnoReason("cannot save", path, folder.error)};
  }
  // The saved file keeps the mode of the one it replaces; a new one gets the usual 0644. A save
  // killed mid-way leaves its temporary behind; this one clears those.
  const int failure = fs::ReplaceFileAt(folder.fd.get(), folder.name, content, {.mode = 0644, .keepMode = true});
  if (failure != 0) {
    return {FromErrno(failure), ErrnoReason("cannot save", path, failure)};
  }
  return {};
}

std::string Document::Xml() const { return Serialize(state_->doc); }

Node Document::AsNode() const { return Node(state_, reinterpret_cast<xmlNodePtr>(state_->doc)); }

Node Document::DocumentElement() const {
  xmlNodePtr root = xmlDocGetRootElement(state_->doc);
  return root == nullptr ? Node() : Node(state_, root);
}

Node Document::CreateElement(std::u16string_view name) const {
  const std::string utf8 = ToUtf8(name);
  if (utf8.empty() || xmlValidateQName(BAD_CAST utf8.c_str(), 0) != 0) return {};
  xmlNodePtr element = xmlNewDocNode(state_->doc, nullptr, BAD_CAST utf8.c_str(), nullptr);
  if (element == nullptr) return {};
  state_->Detach(element);
  return Node(state_, element);
}

Node Document::CreateTextNode(std::u16string_view text) const {
  if (!IsXmlText(text)) return {};
  const std::string utf8 = ToUtf8(text);
  xmlNodePtr node = xmlNewDocTextLen(state_->doc, BAD_CAST utf8.data(), static_cast<int>(utf8.size()));
  if (node == nullptr) return {};
  state_->Detach(node);
  return Node(state_, node);
}

HRESULT Document::AppendProcessingInstruction(std::u16string_view target, std::u16string_view data) {
  if (target.empty() || !IsXmlText(data)) return E_INVALIDARG;
  if (text::EqualsNoCaseAscii(target, u"xml")) {
    return S_OK;  // the declaration: every save writes exactly one
  }
  const std::string name = ToUtf8(target);
  if (xmlValidateNCName(BAD_CAST name.c_str(), 0) != 0) return E_INVALIDARG;
  xmlNodePtr instruction = xmlNewDocPI(state_->doc, BAD_CAST name.c_str(), BAD_CAST ToUtf8(data).c_str());
  if (instruction == nullptr) return E_OUTOFMEMORY;
  state_->Detach(instruction);
  return AsNode().AppendChild(Node(state_, instruction));
}

HRESULT Document::AppendChild(const Node& child) { return AsNode().AppendChild(child); }

std::u16string Document::DeclaredEncoding() const {
  return state_->doc->encoding != nullptr ? FromXmlChars(state_->doc->encoding) : u"UTF-8";
}

HRESULT Document::SetDeclaredEncoding(std::u16string_view encoding) {
  if (!text::EqualsNoCaseAscii(encoding, u"UTF-8")) return E_INVALIDARG;
  xmlFree(const_cast<xmlChar*>(state_->doc->encoding));
  state_->doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
  return S_OK;
}

}  // namespace platform::xml
