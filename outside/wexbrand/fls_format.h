// The stand-in's firmware file (".fls"): a header naming the model, the texts the two version
// queries answer and the flash technology, then the items, each with its memory class, the
// number of progress bars the library reports for it and its payload. All numbers are 32-bit
// little-endian; every text and payload is a 32-bit length followed by its bytes.
//
//   "KFLS"  u32 format (1)
//   text model  text version-query-0  text version-query-1  u32 technology
//   u32 item count, then per item: u32 memory class  u32 progress bars  text payload
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexbrand {

struct FlsItem {
  std::int32_t memoryClass = 4;
  std::int32_t progressBars = 1;
  std::string payload;
};

struct FlsFile {
  std::string model;
  std::string versionQuery0;  // its first line carries the version tag as second-to-last word
  std::string versionQuery1;  // its second line ends in the version word
  std::int32_t technology = 1;
  std::vector<FlsItem> items;
};

std::string EncodeFls(const FlsFile& file);
// nullopt, with what is wrong in *error, for bytes that are not a whole file of this format.
std::optional<FlsFile> DecodeFls(std::string_view bytes, std::string* error);
// The header alone (no items): what the version queries answer from.
std::optional<FlsFile> DecodeFlsHeader(std::string_view bytes, std::string* error);

bool WriteFlsFile(const std::filesystem::path& path, const FlsFile& file);
std::optional<FlsFile> ReadFlsFile(const std::filesystem::path& path, std::string* error);
// The same from an open file, which stays open.
std::optional<FlsFile> ReadFlsFile(int file, std::string* error);
// The header alone of an open file (no items), as the version queries read it.
std::optional<FlsFile> ReadFlsHeader(int file, std::string* error);

// What the modem reports as its firmware once flashed with the file: the version word of
// query 1, the last word of its second line (or of its only one).
std::string FlashedFirmwareText(const FlsFile& file);

}  // namespace wexbrand
