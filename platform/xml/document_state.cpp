#include "platform/xml/document_state.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>

#include <mutex>

#include "platform/text/codec.h"

namespace platform::xml {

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
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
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
