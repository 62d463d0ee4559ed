/*
 * Reads and writes the XML list that ties image names to operator networks. Reading goes from
 * ReadImageListFile, which first rejects paths that are no regular file, through GetImage for each
 * node below the root, to a vector of usable entries. Writing builds a document in memory:
 * EnsureRoot comes first, then AddImage for each entry, then Save. The root node is shared by both
 * ways and decides whether adding and saving are possible.
 */
#include "CFLSInformationFile.h"

#include <optional>
#include <string>

#include "DataLog.h"
#include "Varnholt/RegularFile.h"
#include "platform/error/last_error.h"
#include "platform/fs/file.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

using Interfaces::Mendrake::CXMLFile;
using Interfaces::Mendrake::CXMLNodeList;
using platform::xml::Node;
using platform::xml::NodeType;

constexpr const char16_t* kRootName = u"FLSImageList";
constexpr const char16_t* kImageName = u"FLSImage";

bool IsElementNamed(const Node& node, const char16_t* name) {
  return node && node.Type() == NodeType::kElement && node.Name() == name;
}

}  // namespace

CFLSInformationFile::CFLSInformationFile(CTString path, Mode mode)
    : m_Path(path), m_File(std::make_unique<CXMLFile>(path)) {
  // In write mode m_Root stays null until EnsureRoot makes it, and AddImage and Save return false
  // until then.
  if (mode == Mode::kRead) {
    Node root;
    m_bHasDocument = SUCCEEDED(m_File->GetRootNode(&root)) && root;
    if (m_bHasDocument) m_Root = root;
  }
}

long CFLSInformationFile::Length() { return m_bHasDocument ? m_File->GetNodesCount() : -1; }

bool CFLSInformationFile::GetImage(long index, CTString* name, CTString* mcc, CTString* mnc) {
  if (index < 0 || !m_bHasDocument) return false;
  Node image;
  if (!m_File->IsNthNodeAnElementWithName(static_cast<int>(index), kImageName, &image, nullptr)) return false;
  CTString listedName;
  if (FAILED(m_File->GetAttributeForNode(image, u"name", &listedName))) return false;
  // Locals keep the caller's strings untouched when the node cannot be read. An entry with an
  // empty value does overwrite them and still returns false, so they count only on true.
  CTString listedMcc;
  CTString listedMnc;
  if (!GetMCCMNC(image, &listedMcc, &listedMnc)) return false;
  *name = listedName;
  *mcc = listedMcc;
  *mnc = listedMnc;
  return !name->IsEmpty() && !mcc->IsEmpty() && !mnc->IsEmpty();
}

bool CFLSInformationFile::GetMCCMNC(const Node& image, CTString* mcc, CTString* mnc) {
  CXMLNodeList children;
  long count = 0;
  if (FAILED(m_File->GetChildNodesOfNode(image, &children, &count))) return false;
  // The first MCC and the first MNC count, in either order.
  for (Node child = children.NextNode(); child; child = children.NextNode()) {
    // The test is for empty text, not for a seen element: after an MCC that reads as empty, a
    // later MCC is still taken.
    if (mcc->IsEmpty() && IsElementNamed(child, u"MCC")) {
      if (FAILED(m_File->GetTextForNode(child, mcc))) return false;
    } else if (mnc->IsEmpty() && IsElementNamed(child, u"MNC")) {
      if (FAILED(m_File->GetTextForNode(child, mnc))) return false;
    }
    if (!mcc->IsEmpty() && !mnc->IsEmpty()) break;
  }
  // True means only that nothing failed to read. Either text may still be empty, and GetImage
  // rejects that.
  return true;
}

bool CFLSInformationFile::EnsureRoot() {
  if (m_Root) return true;
  Node root;
  if (FAILED(m_File->CreateRootNode(kRootName, &root)) || !root) return false;
  m_Root = root;
  m_bHasDocument = true;
  return true;
}

bool CFLSInformationFile::AddImage(CTString name, CTString mcc, CTString mnc) {
  if (!m_Root) return false;
  Node image;
  // The new FLSImage node comes back in image and becomes the parent of the MCC and MNC elements
  // below.
  if (FAILED(m_File->CreateAttributeNode(kImageName, u"name", name, m_Root, &image)) || !image) return false;
  Node ignored;
  return SUCCEEDED(m_File->CreateTextNode(u"MCC", mcc, image, &ignored)) &&
         SUCCEEDED(m_File->CreateTextNode(u"MNC", mnc, image, &ignored));
}

bool CFLSInformationFile::Save() { return m_Root && SUCCEEDED(m_File->SaveDocumentToFile()); }

bool CFLSInformationFile::DeleteFileIfAlreadyExists() {
  const std::string path = Narrow(m_Path);
  if (platform::fs::DeleteFile(path)) return true;
  const DWORD error = platform::error::GetLastError();
  if (error == 2 || error == 3) return true;  // nothing to delete
  FW_DATA_LOG_ERROR("DeleteFile(%s) failed with: %d", path.c_str(), static_cast<int>(error));
  return false;
}

ImageListRead ReadImageListFile(CTString path, std::vector<ListedImage>* images, int* skipped) {
  const std::string text = Narrow(path);
  // The XML reader would wait for ever on a FIFO named as the list, and a folder is no list.
  bool missing = false;
  // A missing list is told apart from an unreadable one, and only the latter is logged.
  if (const std::optional<std::string> why = WexbrandAdapter::WhyNotARegularFile(text, &missing)) {
    if (missing) return ImageListRead::kMissing;
    FW_DATA_LOG_ERROR("%s is not read: %s", text.c_str(), why->c_str());
    return ImageListRead::kUnreadable;
  }
  CFLSInformationFile list(path, CFLSInformationFile::Mode::kRead);
  if (!list.HasDocument()) return ImageListRead::kUnreadable;
  const long length = list.Length();
  // Here skipped is left unset, as on the earlier returns; a caller that reads it must initialise
  // it.
  if (length <= 0) return ImageListRead::kEmpty;
  int notUsable = 0;
  for (long index = 0; index < length; ++index) {
    ListedImage image;
    // Bad nodes are counted and passed over. A list of three nodes with one lacking its MNC gives
    // two images, a skipped count of 1 and kRead; a list with no usable node gives kRead too, with
    // nothing added.
    if (list.GetImage(index, &image.m_Name, &image.m_MCC, &image.m_MNC)) {
      images->push_back(image);
    } else {
      ++notUsable;
    }
  }
  if (skipped != nullptr) *skipped = notUsable;
  return ImageListRead::kRead;
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
