// One open FLSInformation.xml: the image list of a database or package folder. Root
// FLSImageList; one FLSImage element per image and operator network, with the attribute
// "name" and the child elements MCC and MNC.
#pragma once

#include <memory>
#include <vector>

#include "Mendrake/CTString.h"
#include "Mendrake/CXMLFile.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

class CFLSInformationFile {
 public:
  enum class Mode { kRead, kWrite };

  // For reading, the file is loaded at once; a file whose root cannot be read leaves no
  // document. For writing, the document starts empty and the file on disk is untouched
  // until Save replaces it whole.
  CFLSInformationFile(CTString path, Mode mode);

  bool HasDocument() const { return m_bHasDocument; }
  // The nodes below the root; -1 without a document.
  long Length();
  // True when the node at `index` is an FLSImage with a name, an MCC and an MNC text.
  bool GetImage(long index, CTString* name, CTString* mcc, CTString* mnc);

  bool EnsureRoot();
  bool AddImage(CTString name, CTString mcc, CTString mnc);
  bool HasRoot() const { return !m_Root.IsNull(); }
  // Writes through a temporary file renamed over the list.
  bool Save();
  // Deletes the list from disk; a missing file is no error.
  bool DeleteFileIfAlreadyExists();

 private:
  bool GetMCCMNC(const platform::xml::Node& image, CTString* mcc, CTString* mnc);

  CTString m_Path;
  std::unique_ptr<Interfaces::Mendrake::CXMLFile> m_File;
  platform::xml::Node m_Root;
  bool m_bHasDocument = false;
};

// One listed image as read from a list.
struct ListedImage {
  CTString m_Name;
  CTString m_MCC;
  CTString m_MNC;
};

enum class ImageListRead { kMissing, kUnreadable, kEmpty, kRead };

// Reads a whole list file: the usable FLSImage entries in document order, and `skipped` the
// nodes that were not usable. The one entry point for a list from outside (packages).
ImageListRead ReadImageListFile(CTString path, std::vector<ListedImage>* images, int* skipped);

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
