#include "fls_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace wexbrand {

namespace {

constexpr std::string_view kMagic = "KFLS";
constexpr std::uint32_t kFormat = 1;

void PutNumber(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
  PutNumber(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  bool Number(std::uint32_t* value) {
    if (rest_.size() < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) *value |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest_[i])) << (8 * i);
    rest_.remove_prefix(4);
    return true;
  }
  bool Number(std::int32_t* value) {
    std::uint32_t raw = 0;
    if (!Number(&raw)) return false;
    *value = static_cast<std::int32_t>(raw);
    return true;
  }
  bool Text(std::string* text) {
    std::uint32_t size = 0;
    if (!Number(&size) || rest_.size() < size) return false;
    text->assign(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return true;
  }
  bool Magic() {
    if (rest_.substr(0, kMagic.size()) != kMagic) return false;
    rest_.remove_prefix(kMagic.size());
    return true;
  }
  bool AtEnd() const { return rest_.empty(); }
  std::size_t Left() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

std::optional<FlsFile> Fail(std::string* error, const char* what) {
  if (error != nullptr) *error = what;
  return std::nullopt;
}

}  // namespace

std::string EncodeFls(const FlsFile& file) {
  std::string out(kMagic);
  PutNumber(out, kFormat);
  PutText(out, file.model);
  PutText(out, file.versionQuery0);
  PutText(out, file.versionQuery1);
  PutNumber(out, static_cast<std::uint32_t>(file.technology));
  PutNumber(out, static_cast<std::uint32_t>(file.items.size()));
  for (const FlsItem& item : file.items) {
    PutNumber(out, static_cast<std::uint32_t>(item.memoryClass));
    PutNumber(out, static_cast<std::uint32_t>(item.progressBars));
    PutText(out, item.payload);
  }
  return out;
}

namespace {

// The header, up to the item count, into *file: nullptr, or what is wrong with it.
const char* DecodeHeader(Reader& in, FlsFile* file, std::uint32_t* count) {
  std::uint32_t format = 0;
  if (!in.Magic()) return "not a firmware file (no KFLS mark)";
  if (!in.Number(&format) || format != kFormat) return "unknown firmware file format";
  if (!in.Text(&file->model) || !in.Text(&file->versionQuery0) || !in.Text(&file->versionQuery1) ||
      !in.Number(&file->technology) || !in.Number(count)) {
    return "firmware file header cut short";
  }
  return nullptr;
}

}  // namespace

std::optional<FlsFile> DecodeFls(std::string_view bytes, std::string* error) {
  Reader in(bytes);
  FlsFile file;
  std::uint32_t count = 0;
  if (const char* wrong = DecodeHeader(in, &file, &count)) return Fail(error, wrong);
  // Each item takes at least 12 bytes: a count the rest cannot hold is a broken file.
  if (count > in.Left() / 12) return Fail(error, "item count beyond the file's size");
  file.items.resize(count);
  for (FlsItem& item : file.items) {
    if (!in.Number(&item.memoryClass) || !in.Number(&item.progressBars) || !in.Text(&item.payload)) {
      return Fail(error, "firmware file item cut short");
    }
  }
  if (!in.AtEnd()) return Fail(error, "bytes after the last item");
  return file;
}

std::optional<FlsFile> DecodeFlsHeader(std::string_view bytes, std::string* error) {
  Reader in(bytes);
  FlsFile file;
  std::uint32_t count = 0;
  if (const char* wrong = DecodeHeader(in, &file, &count)) return Fail(error, wrong);
  return file;
}

bool WriteFlsFile(const std::filesystem::path& path, const FlsFile& file) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << EncodeFls(file);
  return static_cast<bool>(out);
}

namespace {

// The whole of an open regular file, from its start wherever its position is: nullptr, or what
// is wrong.
const char* ReadWhole(int file, std::string* bytes) {
  struct stat status {};
  if (::fstat(file, &status) != 0) return "cannot open the firmware file";
  if (S_ISDIR(status.st_mode)) return "the firmware file is a folder";
  if (!S_ISREG(status.st_mode)) return "the firmware file is not a regular file";
  // One read for a file that keeps its size (a short read of a regular file is its end); one
  // that grows meanwhile is read on until a read gives nothing.
  bytes->assign(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes->size()) bytes->resize(bytes->size() * 2);
    const ssize_t n = ::pread(file, bytes->data() + filled, bytes->size() - filled, static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot read the firmware file";
    const bool shortRead = filled + static_cast<std::size_t>(n) < bytes->size();
    filled += static_cast<std::size_t>(n);
    if (n == 0 || shortRead) break;
  }
  bytes->resize(filled);
  return nullptr;
}

}  // namespace

std::optional<FlsFile> ReadFlsFile(const std::filesystem::path& path, std::string* error) {
  // Opened without blocking: a FIFO or a device named as a firmware file must not hold the
  // caller (and the modem's download port) for ever.
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return Fail(error, "cannot open the firmware file");
  std::optional<FlsFile> read = ReadFlsFile(file, error);
  ::close(file);
  return read;
}

std::optional<FlsFile> ReadFlsFile(int file, std::string* error) {
  std::string bytes;
  if (const char* wrong = ReadWhole(file, &bytes)) return Fail(error, wrong);
  return DecodeFls(bytes, error);
}

std::optional<FlsFile> ReadFlsHeader(int file, std::string* error) {
  struct stat status {};
  if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    // The header's texts are short: its first bytes hold them but in an odd file.
    char start[1024];
    ssize_t n = 0;
    do {
      n = ::pread(file, start, sizeof start, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      if (auto header = DecodeFlsHeader(std::string_view(start, static_cast<std::size_t>(n)), nullptr)) return header;
    }
  }
  std::string bytes;
  if (const char* wrong = ReadWhole(file, &bytes)) return Fail(error, wrong);
  return DecodeFlsHeader(bytes, error);
}

std::string FlashedFirmwareText(const FlsFile& file) {
  std::string_view text = file.versionQuery1;
  const std::size_t firstBreak = text.find('\n');
  if (firstBreak != std::string_view::npos) text.remove_prefix(firstBreak + 1);
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // The modem names its firmware by the version word alone, as it did before the flash.
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::size_t lastBlank = text.rfind(' ');
  if (lastBlank != std::string_view::npos) text.remove_prefix(lastBlank + 1);
  return std::string(text);
}

}  // namespace wexbrand
