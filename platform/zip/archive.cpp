#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/fs/output_file.h"
#include "platform/fs/paths.h"
#include "platform/text/ascii_case.h"
#include "platform/text/codec.h"
#include "platform/zip/block_deflate.h"
#include "platform/zip/deflated_source.h"
#include "platform/zip/zip.h"

namespace platform::zip {
namespace {

constexpr int kDeflateLevel = 6;
// Enough that deflate is no longer most of the time (8 threads: about 1.2 s for a 200 MB trace file
// that one thread takes about 7 s for), without taking every CPU of a large machine.
constexpr unsigned kMostThreads = 8;

Result Failure(DWORD code, std::string reason) { return {code, std::move(reason)}; }

Result ErrnoFailure(const std::string& what, const std::filesystem::path& path, int errnoValue) {
  return {error::FromErrno(errnoValue), what + " " + path.string() + ": " + error::MessageTextUtf8(error::FromErrno(errnoValue))};
}

// Windows wildcard match of one name: "*" any run, "?" one unit, ASCII case ignored.
bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  std::size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || text::ToLowerAscii(pattern[p]) == text::ToLowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

Result CreateEmptyArchive(const std::filesystem::path& archive) {
  // The end-of-central-directory record alone: signature, then eighteen zero bytes.
  static constexpr unsigned char kEmpty[kEmptyArchiveSize] = {0x50, 0x4B, 0x05, 0x06};
  // The archive's folder is the user's choice and may be shared: never through a link, never a
  // FIFO, never another user's file.
  const int descriptor = fs::OpenOutputFile(archive, fs::OutputAccess::kWrite);
  if (descriptor < 0) {
    return ErrnoFailure("cannot create", archive, errno);
  }
  if (const int failure = fs::WriteWhole(descriptor, std::string_view(reinterpret_cast<const char*>(kEmpty), sizeof kEmpty));
      failure != 0) {
    ::close(descriptor);
    return ErrnoFailure("cannot write", archive, failure);
  }
  if (::close(descriptor) != 0) {
    return ErrnoFailure("cannot write", archive, errno);
  }
  return {};
}

std::vector<std::filesystem::path> MatchFiles(std::u16string_view windowsPattern) {
  const std::size_t split = windowsPattern.find_last_of(u"\\/");
  const std::u16string_view folderText = split == std::u16string_view::npos ? u"." : windowsPattern.substr(0, split + 1);
  std::u16string_view namePattern = split == std::u16string_view::npos ? windowsPattern : windowsPattern.substr(split + 1);
  // "*.*" matches names without a dot as well, as on Windows.
  const bool everything = namePattern == u"*.*";
  std::vector<std::filesystem::path> found;
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(fs::ToNativePath(folderText), failure)) {
    std::error_code typeFailure;
    if (!entry.is_regular_file(typeFailure)) continue;
    const std::u16string name = text::Utf8ToUtf16(entry.path().filename().string());
    if (everything || MatchesWildcard(namePattern, name)) {
      found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

Result AddFiles(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& files, bool move,
                const BlockCompression& compression) {
  // Every source must be there before the archive is touched.
  for (const std::filesystem::path& file : files) {
    std::error_code failure;
    if (!std::filesystem::is_regular_file(file, failure)) {
      return Failure(ERROR_FILE_NOT_FOUND, "no file to add: " + file.string());
    }
  }
  if (files.empty()) {
    return {};  // libzip would delete an archive closed without entries
  }
  // The archive's folder is the user's choice and may be shared: an archive that is a link, a
  // FIFO (its read would hold us) or another user's file is not added to. libzip replaces the
  // archive through a temporary and a rename, so no link is written through after this.
  if (const std::string refusal = fs::OutputFileRefusal(archive); !refusal.empty()) {
    return Failure(ERROR_ACCESS_DENIED, "cannot open archive " + archive.string() + ": " + refusal);
  }
  int openError = 0;
  zip_t* handle = zip_open(archive.c_str(), ZIP_CREATE, &openError);
  if (handle == nullptr) {
    zip_error_t failure;
    zip_error_init_with_code(&failure, openError);
    Result result = Failure(ERROR_INVALID_DATA, "cannot open archive " + archive.string() + ": " + zip_error_strerror(&failure));
    zip_error_fini(&failure);
    return result;
  }
  const BlockDeflateSettings blockSettings{kDeflateLevel, compression.blockBytes,
                                           compression.threads != 0 ? compression.threads : UsableCpuCount(kMostThreads)};
  for (const std::filesystem::path& file : files) {
    std::error_code sizeFailure;
    const std::uintmax_t size = std::filesystem::file_size(file, sizeFailure);
    const bool inBlocks = blockSettings.threads > 1 && !sizeFailure && size >= compression.fromBytes;
    zip_source_t* source =
        inBlocks ? DeflatedFileSource(handle, file, blockSettings) : zip_source_file(handle, file.c_str(), 0, -1);
    const std::string entryName = file.filename().string();
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(handle, entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      Result result = Failure(ERROR_GEN_FAILURE, "cannot add " + file.string() + ": " + zip_strerror(handle));
      zip_source_free(source);
      zip_discard(handle);
      return result;
    }
    if (inBlocks) continue;  // its data comes deflated already
    // libzip's default is deflate's slowest level, which takes about two and a half times as
    // long as the usual level 6 for an archive only about 1% smaller.
    if (zip_set_file_compression(handle, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0) {
      Result result = Failure(ERROR_GEN_FAILURE, "cannot set compression of " + file.string() + ": " + zip_strerror(handle));
      zip_discard(handle);
      return result;
    }
  }
  // The archive is written (to a temporary file that libzip renames) only here.
  if (zip_close(handle) != 0) {
    Result result = Failure(ERROR_GEN_FAILURE, "cannot write archive " + archive.string() + ": " + zip_strerror(handle));
    zip_discard(handle);
    return result;
  }
  if (move) {
    for (const std::filesystem::path& file : files) {
      if (::unlink(file.c_str()) != 0) {
        return ErrnoFailure("archived but cannot delete", file, errno);
      }
    }
  }
  return {};
}

}  // namespace platform::zip
