// A libzip source whose data is already deflated (by BlockDeflate, on several threads), so libzip
// only copies it into the archive. libzip takes the CRC-32 and the sizes from the source's stat
// after it has read all the data, so the data can be made while libzip writes it.
#pragma once

#include <zip.h>

#include <filesystem>
#include <memory>

#include "platform/zip/block_deflate.h"

namespace platform::zip {

// An entry's bytes, opened when libzip starts to read them and closed when it is done.
class EntryInput : public BlockInput {
 public:
  virtual int Open() = 0;  // 0, or an errno value
  virtual void Close() = 0;
};

// The entry's data from `input`, with the size and time of `plain` (a stat of the bytes as they
// are) and the `attributes` the entry is to carry. Null when libzip cannot make the source (the
// reason is the archive's error then).
zip_source_t* DeflatedSource(zip_t* archive, std::unique_ptr<EntryInput> input, const zip_stat_t& plain,
                             const zip_file_attributes_t& attributes, const BlockDeflateSettings& settings);

// The same for a file, with the size, time and attributes that libzip's own file source gives it.
zip_source_t* DeflatedFileSource(zip_t* archive, const std::filesystem::path& file, const BlockDeflateSettings& settings);

}  // namespace platform::zip
