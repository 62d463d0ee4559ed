// The in-memory index of the database's images: which image files exist, for which operator
// networks each is listed, and the model and version each carries. Filled by the database,
// asked for lists, and written back as the list of user-installed images. No lock: one thread
// at a time, the one running the database operation.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "../database/CFLSInformationFile.h"
#include "Mendrake/CTString.h"
#include "Varnholt/FlsImage.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

inline constexpr const char16_t* kPreInstalledFolder = u"PreInstalled";
inline constexpr const char16_t* kParvellInstalledFolder = u"ParvellInstalled";
inline constexpr const char16_t* kImageListFileName = u"FLSInformation.xml";

// The key of one image file: its name relative to its database folder.
struct FLS_IMAGE_FILE {
  // From the last component of the folder whose list named the file, and the listed name.
  FLS_IMAGE_FILE(CTString folderName, CTString listedName);

  CTString m_FileText;
  bool m_bPreInstalled;
};

struct FLSImageFileLess {
  using is_transparent = void;
  bool operator()(const FLS_IMAGE_FILE& a, const FLS_IMAGE_FILE& b) const { return Less(a.m_FileText, b.m_FileText); }
  bool operator()(const FLS_IMAGE_FILE& a, const CTString& b) const { return Less(a.m_FileText, b); }
  bool operator()(const CTString& a, const FLS_IMAGE_FILE& b) const { return Less(a, b.m_FileText); }
  static bool Less(const CTString& a, const CTString& b) { return a.Compare(b) == -1; }
};

// Model, then MCC, MNC and version: equal images meet in one set position.
struct FLSImageLess {
  using is_transparent = void;
  bool operator()(const std::unique_ptr<FLS_IMAGE>& a, const std::unique_ptr<FLS_IMAGE>& b) const {
    return Less(*a, *b);
  }
  bool operator()(const std::unique_ptr<FLS_IMAGE>& a, const FLS_IMAGE& b) const { return Less(*a, b); }
  bool operator()(const FLS_IMAGE& a, const std::unique_ptr<FLS_IMAGE>& b) const { return Less(a, *b); }
  static bool Less(const FLS_IMAGE& a, const FLS_IMAGE& b);
};

class CFirmwareTable {
 public:
  using ImageSet = std::set<std::unique_ptr<FLS_IMAGE>, FLSImageLess>;
  using ImageFiles = std::map<FLS_IMAGE_FILE, ImageSet, FLSImageFileLess>;
  // Which files hold an image equal to a given one, in map order: a package read adds one image
  // after another, and each add looks for its equal without walking every file.
  struct FileTextLess {
    bool operator()(const CTString& a, const CTString& b) const { return FLSImageFileLess::Less(a, b); }
  };
  using FileTexts = std::set<CTString, FileTextLess>;
  struct ImageIdentityLess {
    bool operator()(const FLS_IMAGE& a, const FLS_IMAGE& b) const { return FLSImageLess::Less(a, b); }
  };
  using FilesOfImage = std::map<FLS_IMAGE, FileTexts, ImageIdentityLess>;

  explicit CFirmwareTable(CTString root);
  CFirmwareTable(const CFirmwareTable&) = delete;
  CFirmwareTable& operator=(const CFirmwareTable&) = delete;

  // A deep copy, so a failed import can put the table back as it was.
  std::unique_ptr<CFirmwareTable> Clone() const;

  bool GetFirmwareFiles(std::deque<FLS_IMAGE_LOCATION>* list, CTString modelFilter, CTString plmnFilter,
                        bool includePreInstalled, bool excludeGeneric);
  bool GetFirmwareFilesForDevice(CTString modelFilter, CTString plmn, std::deque<FLS_IMAGE_LOCATION>* list);
  // The file text of a user-installed file that lost its last image to the new one, or empty.
  CTString AddEntry(CTString folderName, CTString fileName, CTString model, CTString mcc, CTString mnc,
                    CTString version, CTString versionTag, CTString operatorName);
  // The text naming the file to delete from disk, or empty.
  CTString RemoveEntry(CTString location, const FLS_IMAGE* image);
  bool HasVisibleImage(CTString model, CTString version) const;
  // Writes the list of user-installed images, the rows kept as listed among them; false when
  // it could not be written.
  bool FlushToDisk();
  // The texts of the user-installed files ("<package folder>\<image file>"), in map order, and
  // then those of the rows kept as listed.
  std::vector<CTString> UserInstalledFileTexts() const;

  // Rows of the list of user-installed images that were not taken when it was read (an image
  // away for now, a version that cannot be read now): not shown and not recommended, but
  // written back with every list, so a row comes back when its image does.
  void KeepListedRows(std::vector<ListedImage> rows);
  // The table holds the file a location or file text names (a row of it, or a row kept as
  // listed): it is not to be deleted.
  bool ListsFile(CTString location) const;

  const CTString& Root() const { return m_Root; }

 private:
  CTString BuildImagePath(const FLS_IMAGE_FILE& file) const;
  bool IsExcluded(const FLS_IMAGE& image, CTString modelFilter, CTString plmnFilter, bool excludeGeneric) const;
  // The first file (in map order) whose image equal to `image` has the wanted hidden state.
  ImageFiles::iterator FindFileOfImage(const FLS_IMAGE& image, bool hidden);
  ImageFiles::iterator FindFileForLocation(CTString location);
  ImageFiles::const_iterator FindFileForLocation(CTString location) const;
  CTString RemoveImageFromFile(ImageFiles::iterator file, const FLS_IMAGE& image);
  void UnhideImage(const FLS_IMAGE& image);

  void Index(const FLS_IMAGE& image, const CTString& fileText);
  void Unindex(const FLS_IMAGE& image, const CTString& fileText);

  CTString m_Root;
  ImageFiles m_Files;
  FilesOfImage m_FilesOfImage;
  std::vector<ListedImage> m_ListedRowsNotTaken;
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
