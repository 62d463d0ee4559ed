#include "platform/xml/document_state.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>

#include <mutex>
#include <string>

#include "platform/fs/input_file.h"
#include "platform/text/codec.h"

namespace platform::xml {
namespace {

// What a document pulls in while it is read or applied (a style sheet's includes and
// document() reads, a schema's includes) is read as Document::Load reads: without blocking and
// only from a regular file, so a FIFO beside a style sheet cannot hold the program. Anything but
// a local file goes to libxml2's loader without network, which refuses it.
xmlParserInputPtr LoadLocalFileOnly(const char* url, const char* id, xmlParserCtxtPtr context) {
  if (url == nullptr) return xmlNoNetExternalEntityLoader(url, id, context);
  std::string path = url;
  if (path.starts_with("file://")) {
    path.erase(0, 7);
  } else if (path.find("://") != std::string::npos) {
    return xmlNoNetExternalEntityLoader(url, id, context);
  }
  std::string content;
  if (fs::ReadInputFile(path, content) != 0) return nullptr;
  // The buffer keeps a copy of the content.
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateMem(content.data(), static_cast<int>(content.size()), XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) return nullptr;
  xmlParserInputPtr input = xmlNewIOInputStream(context, buffer, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  // The base of the relative references in what was read, as libxml2's own file loader sets it.
  input->filename = reinterpret_cast<const char*>(xmlCanonicPath(BAD_CAST url));
  return input;
}

}  // namespace

DocumentState::DocumentState() : doc(xmlNewDoc(BAD_CAST "1.0")) {}

DocumentState::~DocumentState() {
  // Only the tops of loose subtrees are freed (each frees what hangs below it); they are chosen
  // before anything is freed, since a detached node may since have moved below another.
  std::vector<xmlNodePtr> loose;
  for (xmlNodePtr node : detached) {
    if (node->parent == nullptr) {
      loose.push_back(node);
    }
  }
  for (xmlNodePtr node : loose) {
    xmlFreeNode(node);
  }
  for (xmlDocPtr old : retired) {
    xmlFreeDoc(old);
  }
  xmlFreeDoc(doc);
}

void DocumentState::Replace(xmlDocPtr next) {
  retired.push_back(doc);
  doc = next;
}

void DocumentState::Detach(xmlNodePtr node) { detached.insert(node); }

void ForbidNetworkLoads() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(LoadLocalFileOnly);
  });
}

std::string ToUtf8(std::u16string_view text) { return text::Utf16ToUtf8(text); }

std::u16string FromXmlChars(const xmlChar* text) {
  return text == nullptr ? std::u16string() : text::Utf8ToUtf16(reinterpret_cast<const char*>(text));
}

bool IsXmlText(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') {
      return false;
    }
    if (unit == 0xFFFE || unit == 0xFFFF) {
      return false;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return false;
      }
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace platform::xml
