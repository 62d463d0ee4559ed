/*
 * Feeds libzip an entry's data as a deflate stream made while libzip pulls it. libzip drives
 * everything through one static callback: open starts a BlockDeflate over the input, reads drain
 * it, and the read that returns 0 records the CRC-32 and sizes that a later stat reports. Close
 * drops the compressor before the input, since its threads read from there. Failures are kept in
 * the entry's own zip_error_t until libzip asks for them. For a file, libzip's own file source is
 * queried for size, time and attributes, then freed unread.
 */
#include "platform/zip/deflated_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace platform::zip {
namespace {

// Uses pread, which takes its offset as an argument and leaves the descriptor's position alone, so
// several threads can share one descriptor without a lock.
class FileInput final : public EntryInput {
 public:
  explicit FileInput(std::filesystem::path path) : path_(std::move(path)) {}
  ~FileInput() override { Close(); }

  int Open() override {
    descriptor_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    return descriptor_ < 0 ? errno : 0;
  }

  int ReadAt(std::uint64_t offset, unsigned char* into, std::size_t length, std::size_t& got) override {
    got = 0;
    // pread may return less than asked before the end of the file, while callers take a short
    // count as the end, so this loops. Asked for 131,072 bytes and given 100,000, it asks for the
    // other 31,072 at offset + 100,000.
    while (got < length) {
      const ssize_t count = ::pread(descriptor_, into + got, length - got, static_cast<off_t>(offset + got));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return errno;
      if (count == 0) break;  // cut since it was added: zipped as it is now, as libzip's own source does
      got += static_cast<std::size_t>(count);
    }
    return 0;
  }

  void Close() override {
    if (descriptor_ >= 0) ::close(descriptor_);
    // Makes a second Close do nothing, as when the destructor follows an explicit Close.
    descriptor_ = -1;
  }

 private:
  std::filesystem::path path_;
  int descriptor_ = -1;
};

// What libzip's source callback works on; libzip frees it through ZIP_SOURCE_FREE.
class DeflatedEntry {
 public:
  DeflatedEntry(std::unique_ptr<EntryInput> input, const zip_stat_t& plain, const zip_file_attributes_t& attributes,
                const BlockDeflateSettings& settings)
      : input_(std::move(input)), plain_(plain), attributes_(attributes), settings_(settings) {
    zip_error_init(&error_);
  }
  ~DeflatedEntry() {
    Close();
    zip_error_fini(&error_);
  }

  static zip_int64_t Callback(void* context, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* entry = static_cast<DeflatedEntry*>(context);
    // Handled ahead of the try block because the handlers below write to entry->error_, which is
    // gone after this.
    if (command == ZIP_SOURCE_FREE) {
      delete entry;
      return 0;
    }
    // libzip is C: nothing may be thrown through it.
    try {
      return entry->Handle(data, length, command);
    } catch (const std::bad_alloc&) {
      // Only stored here: libzip learns of the failure from the -1 and fetches the cause with
      // ZIP_SOURCE_ERROR. bad_alloc is caught first because it is itself a std::exception.
      zip_error_set(&entry->error_, ZIP_ER_MEMORY, 0);
    } catch (const std::exception&) {
      zip_error_set(&entry->error_, ZIP_ER_INTERNAL, 0);
    }
    return -1;
  }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        return Open();
      case ZIP_SOURCE_READ:
        return Read(static_cast<unsigned char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        Close();
        return 0;
      case ZIP_SOURCE_STAT:
        return Stat(data, length);
      case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
        if (length < sizeof attributes_) break;
        std::memcpy(data, &attributes_, sizeof attributes_);
        return sizeof attributes_;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_SUPPORTS:
        // The list ends at -1. No seek or tell is offered, so the data can only be read front to
        // back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
    // Reached by the break above, when the caller's buffer is too small for the attributes.
    zip_error_set(&error_, ZIP_ER_INVAL, 0);
    return -1;
  }

  zip_int64_t Open() {
    complete_ = false;
    if (const int failure = input_->Open(); failure != 0) {
      zip_error_set(&error_, ZIP_ER_OPEN, failure);
      return -1;
    }
    // Set before the compressor is built, so that if its constructor throws, Close still closes
    // the input.
    opened_ = true;
    deflate_ = std::make_unique<BlockDeflate>(*input_, plain_.size, settings_);
    return 0;
  }

  zip_int64_t Read(unsigned char* into, zip_uint64_t capacity) {
    const std::int64_t count = deflate_->Read(into, static_cast<std::size_t>(capacity));
    if (count < 0) {
      const BlockDeflateFailure& failure = deflate_->failure();
      zip_error_set(&error_, failure.reading ? ZIP_ER_READ : ZIP_ER_ZLIB, failure.code);
      return -1;
    }
    // The results are copied out now because Close destroys deflate_, and a stat may come after
    // that.
    if (count == 0) {
      complete_ = true;
      crc_ = deflate_->crc();
      size_ = deflate_->inputSize();
      compressedSize_ = deflate_->compressedSize();
    }
    return count;
  }

  void Close() {
    deflate_.reset();  // joins its threads, which read from the input
    if (opened_) input_->Close();
    opened_ = false;
  }

  zip_int64_t Stat(void* data, zip_uint64_t length) {
    zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
    if (stat == nullptr) return -1;
    zip_stat_init(stat);
    stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | (plain_.valid & ZIP_STAT_MTIME);
    // A file stated as 10,000 bytes but cut to 7,500 while it is read reports 10,000 until the
    // stream ends, then 7,500, matching the CRC-32.
    stat->size = complete_ ? size_ : plain_.size;
    stat->mtime = plain_.mtime;
    stat->comp_method = ZIP_CM_DEFLATE;
    stat->encryption_method = ZIP_EM_NONE;
    // Known only once all data has been read, which is when libzip asks for them.
    if (complete_) {
      stat->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
      stat->crc = crc_;
      stat->comp_size = compressedSize_;
    }
    return sizeof *stat;
  }

  std::unique_ptr<EntryInput> input_;
  const zip_stat_t plain_;
  const zip_file_attributes_t attributes_;
  const BlockDeflateSettings settings_;
  // Holds the last failure for ZIP_SOURCE_ERROR; initialised in the constructor and released in
  // the destructor.
  zip_error_t error_;
  std::unique_ptr<BlockDeflate> deflate_;
  bool opened_ = false;
  bool complete_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t compressedSize_ = 0;
};

}  // namespace

zip_source_t* DeflatedSource(zip_t* archive, std::unique_ptr<EntryInput> input, const zip_stat_t& plain,
                             const zip_file_attributes_t& attributes, const BlockDeflateSettings& settings) {
  auto* entry = new DeflatedEntry(std::move(input), plain, attributes, settings);
  zip_source_t* source = zip_source_function(archive, &DeflatedEntry::Callback, entry);
  // On success libzip owns the entry and deletes it through ZIP_SOURCE_FREE; without a source,
  // nothing else would.
  if (source == nullptr) delete entry;
  return source;
}

zip_source_t* DeflatedFileSource(zip_t* archive, const std::filesystem::path& file, const BlockDeflateSettings& settings) {
  // libzip's own file source says what the file's entry carries besides its data.
  zip_source_t* plainSource = zip_source_file(archive, file.c_str(), 0, -1);
  if (plainSource == nullptr) return nullptr;
  zip_stat_t plain;
  zip_file_attributes_t attributes;
  zip_file_attributes_init(&attributes);
  const bool described = zip_source_stat(plainSource, &plain) == 0 && (plain.valid & ZIP_STAT_SIZE) != 0 &&
                         zip_source_get_file_attributes(plainSource, &attributes) == 0;
  // The error belongs to plainSource, so it is copied to the archive before the free below. A stat
  // that succeeds without giving a size leaves no error code, and ZIP_ER_INTERNAL stands in so
  // that the null result has a reason.
  if (!described) {
    zip_error_t* failure = zip_source_error(plainSource);
    const int code = zip_error_code_zip(failure);
    zip_error_set(zip_get_error(archive), code == ZIP_ER_OK ? ZIP_ER_INTERNAL : code, zip_error_code_system(failure));
  }
  zip_source_free(plainSource);
  return described ? DeflatedSource(archive, std::make_unique<FileInput>(file), plain, attributes, settings) : nullptr;
}

}  // namespace platform::zip
