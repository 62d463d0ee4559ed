/*
 * Keeps the known firmware files in memory with the images each one holds, answers searches by
 * model and operator, and writes the user-installed part to the list file. m_Files owns the image
 * rows, while m_FilesOfImage leads from an image back to the texts of its files; adding or
 * removing a row has to change both. When a user's package brings an image that a pre-installed
 * file also has, the pre-installed row is hidden and comes back once the user's is removed. Search
 * results point at the table's own rows, so they must be used up before the table changes. Changes
 * reach the disk only through FlushToDisk.
 */
#include "CFirmwareTable.h"

#include <algorithm>
#include <utility>

#include "../database/CFLSInformationFile.h"
#include "../database/DataLog.h"
#include "../download/VersionCompare.h"
#include "Mendrake/Parvell.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

// Null and an empty text both mean that no custom database is set. The answer shapes keys as well
// as paths, so it must not change while a table is in use.
bool IsCustomDatabaseConfigured() {
  const char16_t* custom = Parvell::GetCustomFirmwareDatabase();
  return custom != nullptr && custom[0] != u'\0';
}

// A check that was asked for never takes a model it cannot tell to be the filter's.
bool IsModuleMismatch(CTString filter, CTString model) {
  // Without a filter, or with enforcement switched off, no model counts as a mismatch.
  if (filter.IsEmpty() || !Parvell::IsModuleCompatibilityEnforced()) return false;
  return !WexbrandAdapter::IsSameModel(static_cast<std::u16string>(filter), static_cast<std::u16string>(model));
}

// Whole trailing components only: pkg\a.fls must not find kg\a.fls or a.fls.bak.
bool LocationEndsWithFile(const std::u16string& location, const CTString& fileText) {
  const std::u16string text = static_cast<std::u16string>(fileText);
  // An empty text would match every location. The size test must come first, because the unsigned
  // subtraction would wrap for a location shorter than the text.
  if (text.empty() || location.size() < text.size() ||
      location.compare(location.size() - text.size(), text.size(), text) != 0) {
    return false;
  }
  // Either the text is the whole location or a separator of either kind stands right before it: in
  // root\pkg\a.fls the text a.fls is preceded by a backslash and matches.
  const std::size_t before = location.size() - text.size();
  return before == 0 || location[before - 1] == u'\\' || location[before - 1] == u'/';
}

}  // namespace

FLS_IMAGE_FILE::FLS_IMAGE_FILE(CTString folderName, CTString listedName)
    : m_FileText(listedName), m_bPreInstalled(true) {
  if (!(folderName == kPreInstalledFolder)) {
    m_bPreInstalled = false;
    // A package folder's images are keyed by the folder's name, relative to ParvellInstalled.
    if (!IsCustomDatabaseConfigured() && !(folderName == kParvellInstalledFolder)) {
      // Folder P1 with a.fls gives P1\a.fls, so files of the same name in two packages stay apart.
      // Files directly in the installed folder, and all files of a custom database, keep the
      // listed name alone.
      m_FileText = folderName + u"\\" + listedName;
    }
  }
}

// Images that agree in model, MCC, MNC and version are equal here, whatever their tag, operator
// name or flags. That is why m_bHidden can be switched on a stored row without disturbing its
// place in the set.
bool FLSImageLess::Less(const FLS_IMAGE& a, const FLS_IMAGE& b) {
  for (const auto field : {&FLS_IMAGE::m_Model, &FLS_IMAGE::m_MCC, &FLS_IMAGE::m_MNC, &FLS_IMAGE::m_Version}) {
    const int order = (a.*field).Compare(b.*field);
    if (order != 0) return order == -1;
  }
  return false;
}

CFirmwareTable::CFirmwareTable(CTString root) : m_Root(std::move(root)) {}

// The rows are owned one by one and have to be duplicated, so that a change in the copy leaves
// this table alone. The index names files by text and not by pointer, so it can be copied as it
// stands.
std::unique_ptr<CFirmwareTable> CFirmwareTable::Clone() const {
  auto copy = std::make_unique<CFirmwareTable>(m_Root);
  for (const auto& [file, images] : m_Files) {
    ImageSet& copied = copy->m_Files[file];
    for (const auto& image : images) copied.insert(std::make_unique<FLS_IMAGE>(*image));
  }
  copy->m_FilesOfImage = m_FilesOfImage;
  copy->m_ListedRowsNotTaken = m_ListedRowsNotTaken;
  return copy;
}

// For P1\a.fls this gives root\P1\a.fls in a custom database, and otherwise puts the pre-installed
// or installed folder between root and P1.
CTString CFirmwareTable::BuildImagePath(const FLS_IMAGE_FILE& file) const {
  if (IsCustomDatabaseConfigured()) return m_Root + u"\\" + file.m_FileText;
  return m_Root + u"\\" + (file.m_bPreInstalled ? kPreInstalledFolder : kParvellInstalledFolder) + u"\\" +
         file.m_FileText;
}

bool CFirmwareTable::IsExcluded(const FLS_IMAGE& image, CTString modelFilter, CTString plmnFilter,
                                bool excludeGeneric) const {
  if (image.m_bHidden) return true;
  if (excludeGeneric && image.m_bGeneric) return true;
  if (IsModuleMismatch(modelFilter, image.m_Model)) return true;
  // The operator must match in full: MCC 310 and MNC 410 pass the filter 310410 but not 31041. An
  // empty filter lets every operator through.
  return !plmnFilter.IsEmpty() && !(plmnFilter == image.m_MCC + image.m_MNC);
}

// Appends to the list and never clears it, so rows already there make the result true even if
// nothing was found.
bool CFirmwareTable::GetFirmwareFiles(std::deque<FLS_IMAGE_LOCATION>* list, CTString modelFilter,
                                      CTString plmnFilter, bool includePreInstalled, bool excludeGeneric) {
  if (list == nullptr) {
    FW_DATA_LOG_ERROR("Invalid parameters!!");
    return false;
  }
  for (auto& [file, images] : m_Files) {
    if (file.m_bPreInstalled && !includePreInstalled) continue;
    const CTString path = BuildImagePath(file);
    for (const auto& image : images) {
      if (!IsExcluded(*image, modelFilter, plmnFilter, excludeGeneric)) list->push_back({image.get(), path});
    }
  }
  return !list->empty();
}

bool CFirmwareTable::GetFirmwareFilesForDevice(CTString modelFilter, CTString plmn,
                                               std::deque<FLS_IMAGE_LOCATION>* list) {
  // An empty operator means no filter in GetFirmwareFiles, but here it is refused, so a device
  // without a provider id does not get every operator's images.
  if (plmn.IsEmpty() || list == nullptr) {
    FW_DATA_LOG_ERROR("Invalid parameters!!");
    return false;
  }
  // Generic images are left out unless the generic provider id itself is asked for.
  const bool excludeGeneric = !(plmn == Parvell::GetGenericProviderID());
  if (!GetFirmwareFiles(list, modelFilter, plmn, true, excludeGeneric)) return false;
  // Highest version text first; the sort is stable so rows of one version keep table order.
  std::stable_sort(list->begin(), list->end(), [](const FLS_IMAGE_LOCATION& a, const FLS_IMAGE_LOCATION& b) {
    // Testing for exactly 1 makes equal versions compare false both ways, as a sort requires.
    return a.m_pImage->m_Version.Compare(b.m_pImage->m_Version) == 1;
  });
  return true;
}

void CFirmwareTable::Index(const FLS_IMAGE& image, const CTString& fileText) {
  m_FilesOfImage[image].insert(fileText);
}

void CFirmwareTable::Unindex(const FLS_IMAGE& image, const CTString& fileText) {
  const auto files = m_FilesOfImage.find(image);
  if (files == m_FilesOfImage.end()) return;
  files->second.erase(fileText);
  // An image with no file left loses its key too, so that lookups end at once.
  if (files->second.empty()) m_FilesOfImage.erase(files);
}

// One image can be hidden in a pre-installed file and visible in a user's file at the same time;
// the flag picks which of the two is wanted. The end iterator means neither was found.
CFirmwareTable::ImageFiles::iterator CFirmwareTable::FindFileOfImage(const FLS_IMAGE& image, bool hidden) {
  const auto files = m_FilesOfImage.find(image);
  if (files == m_FilesOfImage.end()) return m_Files.end();
  for (const CTString& text : files->second) {
    const auto file = m_Files.find(text);
    if (file == m_Files.end()) continue;
    const auto equal = file->second.find(image);
    if (equal != file->second.end() && (*equal)->m_bHidden == hidden) return file;
  }
  return m_Files.end();
}

// Returns the text of a user file that lost its last image and was dropped from the table, and an
// empty text in all other cases. The image passed in must not be the stored row itself, since it
// is still read after that row is freed.
CTString CFirmwareTable::RemoveImageFromFile(ImageFiles::iterator file, const FLS_IMAGE& image) {
  const auto equal = file->second.find(image);
  if (equal == file->second.end()) return CTString();
  if (file->first.m_bPreInstalled) {
    // Pre-installed files stay; their image is only hidden behind the user's equal one.
    (*equal)->m_bHidden = true;
    return CTString();
  }
  file->second.erase(equal);
  Unindex(image, file->first.m_FileText);
  if (!file->second.empty()) return CTString();
  // The text is taken before the erase destroys the key that holds it.
  CTString emptied = file->first.m_FileText;
  m_Files.erase(file);
  return emptied;
}

CTString CFirmwareTable::AddEntry(CTString folderName, CTString fileName, CTString model, CTString mcc,
                                  CTString mnc, CTString version, CTString versionTag, CTString operatorName) {
  FLS_IMAGE_FILE key(folderName, fileName);
  auto image = std::make_unique<FLS_IMAGE>(mcc, mnc, model, version, versionTag, operatorName);
  CTString emptied;
  const auto holder = FindFileOfImage(*image, false);
  if (holder != m_Files.end()) {
    // The same image in the same file is a repeat: the new row is dropped and nothing changes.
    if (holder->first.m_FileText == key.m_FileText) {
      FW_DATA_LOG_TRACE("Interesting...identical nodes(%s, %s, %s)", Narrow(fileName).c_str(),
                        Narrow(mcc).c_str(), Narrow(mnc).c_str());
      return CTString();
    }
    // The file added last takes the image over, so that one visible row remains. If this empties
    // the earlier user file, its text goes back to the caller.
    emptied = RemoveImageFromFile(holder, *image);
  }
  // The row is indexed from where the table keeps it: no copy of it is made.
  const FLS_IMAGE* added = image.get();
  const auto file = m_Files.try_emplace(std::move(key)).first;
  // The set refuses a row equal to one it already has, such as a hidden one, and only a row that
  // went in is indexed. The text is read from the stored key, as the local one may have been moved
  // from.
  if (file->second.insert(std::move(image)).second) Index(*added, file->first.m_FileText);
  return emptied;
}

// A location is matched by its ending, which the map's order cannot help with, so the files are
// walked and the first match in table order wins.
CFirmwareTable::ImageFiles::iterator CFirmwareTable::FindFileForLocation(CTString location) {
  const std::u16string path = static_cast<std::u16string>(location);
  for (auto file = m_Files.begin(); file != m_Files.end(); ++file) {
    if (LocationEndsWithFile(path, file->first.m_FileText)) return file;
  }
  return m_Files.end();
}

CFirmwareTable::ImageFiles::const_iterator CFirmwareTable::FindFileForLocation(CTString location) const {
  const std::u16string path = static_cast<std::u16string>(location);
  for (auto file = m_Files.begin(); file != m_Files.end(); ++file) {
    if (LocationEndsWithFile(path, file->first.m_FileText)) return file;
  }
  return m_Files.end();
}

void CFirmwareTable::UnhideImage(const FLS_IMAGE& image) {
  const auto holder = FindFileOfImage(image, true);
  if (holder == m_Files.end()) return;
  const auto hidden = holder->second.find(image);
  if (hidden != holder->second.end()) (*hidden)->m_bHidden = false;
}

// On failure the location comes back unchanged. On success the result is the text of the user file
// that became empty, or an empty text if none did.
CTString CFirmwareTable::RemoveEntry(CTString location, const FLS_IMAGE* image) {
  if (image == nullptr || FindFileForLocation(location) == m_Files.end()) {
    FW_DATA_LOG_ERROR("Entry for location(%s) does not exist", Narrow(location).c_str());
    return location;
  }
  const auto holder = FindFileOfImage(*image, false);
  if (holder == m_Files.end()) {
    CTString mcc = image->m_MCC;
    CTString mnc = image->m_MNC;
    FW_DATA_LOG_ERROR("Entry for MCC(%s), MNC(%s) does not exist for %s", Narrow(mcc).c_str(),
                      Narrow(mnc).c_str(), Narrow(location).c_str());
    return location;
  }
  // The image may be the table's own row, which the removal frees.
  const FLS_IMAGE removed = *image;
  CTString emptied = RemoveImageFromFile(holder, removed);
  // This has to follow the removal: showing the pre-installed row earlier would leave two visible
  // rows for one image.
  UnhideImage(removed);
  return emptied;
}

// Model and version must match exactly, but the operator plays no part.
bool CFirmwareTable::HasVisibleImage(CTString model, CTString version) const {
  for (const auto& [file, images] : m_Files) {
    for (const auto& image : images) {
      if (!image->m_bHidden && image->m_Model == model && image->m_Version == version) return true;
    }
  }
  return false;
}

bool CFirmwareTable::FlushToDisk() {
  const CTString path = m_Root + u"\\" + kParvellInstalledFolder + u"\\" + kImageListFileName;
  CFLSInformationFile list(path, CFLSInformationFile::Mode::kWrite);
  for (const auto& [file, images] : m_Files) {
    // The root is made only once there is a file with images to write, because HasRoot later
    // decides between saving the list and deleting it.
    if (file.m_bPreInstalled || images.empty() || !list.EnsureRoot()) continue;
    for (const auto& image : images) {
      if (!image->m_bHidden) list.AddImage(file.m_FileText, image->m_MCC, image->m_MNC);
    }
  }
  // Rows that could not be used are written back as they were; otherwise the next flush would drop
  // them from the list.
  for (const ListedImage& row : m_ListedRowsNotTaken) {
    if (list.EnsureRoot()) list.AddImage(row.m_Name, row.m_MCC, row.m_MNC);
  }
  // No user-installed image: no list at all, as after the last package was removed.
  return list.HasRoot() ? list.Save() : list.DeleteFileIfAlreadyExists();
}

// A text can occur more than once, as kept rows are listed one by one, even when several name the
// same file.
std::vector<CTString> CFirmwareTable::UserInstalledFileTexts() const {
  std::vector<CTString> texts;
  for (const auto& [file, images] : m_Files) {
    if (!file.m_bPreInstalled) texts.push_back(file.m_FileText);
  }
  for (const ListedImage& row : m_ListedRowsNotTaken) texts.push_back(row.m_Name);
  return texts;
}

void CFirmwareTable::KeepListedRows(std::vector<ListedImage> rows) {
  for (ListedImage& row : rows) {
    // Logged before the move, which may leave the row's texts empty.
    FW_DATA_LOG_ERROR("%s (MCC %s, MNC %s) stays listed, though it cannot be used now", Narrow(row.m_Name).c_str(),
                      Narrow(row.m_MCC).c_str(), Narrow(row.m_MNC).c_str());
    m_ListedRowsNotTaken.push_back(std::move(row));
  }
}

// Kept rows count as well, so a file that cannot be used now is still reported as listed.
bool CFirmwareTable::ListsFile(CTString location) const {
  if (FindFileForLocation(location) != m_Files.end()) return true;
  const std::u16string path = static_cast<std::u16string>(location);
  return std::any_of(m_ListedRowsNotTaken.begin(), m_ListedRowsNotTaken.end(),
                     [&](const ListedImage& row) { return LocationEndsWithFile(path, row.m_Name); });
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
