// What a Document and its Nodes share: the libxml2 tree, and the nodes that hang in no tree.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/xml/xml.h"

namespace platform::xml {

struct DocumentState {
  DocumentState();
  ~DocumentState();
  DocumentState(const DocumentState&) = delete;
  DocumentState& operator=(const DocumentState&) = delete;

  // Takes `next` as the content; the old tree stays alive for the handles into it.
  void Replace(xmlDocPtr next);
  // A node created, removed or replaced: freed with the state unless it is in a tree by then.
  // Nothing is freed earlier, since a Node handle may still point at it.
  void Detach(xmlNodePtr node);

  xmlDocPtr doc = nullptr;
  std::vector<xmlDocPtr> retired;
  std::unordered_set<xmlNodePtr> detached;
};

// Once per process: no external entity or document is ever fetched from the network, and a
// local one is read only from a regular file, without blocking.
void ForbidNetworkLoads();

std::string ToUtf8(std::u16string_view text);
std::u16string FromXmlChars(const xmlChar* text);
// XML 1.0 can carry every character but most controls and the two non-characters.
bool IsXmlText(std::u16string_view text);

}  // namespace platform::xml
