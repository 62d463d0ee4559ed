// The download library stand-in reads whatever file it is named: decoding any bytes ends with
// a file or a reason, and a file it decodes encodes back to the same bytes. The header alone
// (what the version queries read) decodes from every whole file, to the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fls_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::string headerError;
  const auto header = wexbrand::DecodeFlsHeader(bytes, &headerError);
  if (!header && headerError.empty()) std::abort();
  const auto file = wexbrand::DecodeFls(bytes, &error);
  if (!file) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (wexbrand::EncodeFls(*file) != bytes) std::abort();
  if (!header || header->model != file->model || header->versionQuery0 != file->versionQuery0 ||
      header->versionQuery1 != file->versionQuery1 || header->technology != file->technology) {
    std::abort();
  }
  (void)wexbrand::FlashedFirmwareText(*file);
  return 0;
}
