// config.xml and the resource strings it names are files a user edits: loading any of them
// ends, with the values or with false. The input up to its first NUL is config.xml; what
// follows is written as "strings.xml" for a <ResourceFile> to name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Mendrake/CConfigParser.h"
#include "testing/stand_in_root.h"

namespace {

std::filesystem::path g_folder;

void Write(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A stand-in root of its own, so the run touches no user's settings or logs; in memory where
  // there is a tmpfs, as the log's flush to disk would otherwise set the pace.
  static const korvo::testing::ScopedTempRoot root(std::filesystem::is_directory("/dev/shm")
                                                       ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path());
  g_folder = root.path() / "config";
  std::filesystem::create_directories(g_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  Write(g_folder / "config.xml", input.substr(0, split));
  Write(g_folder / "strings.xml", split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
  CConfigParser parser(CConfigParser::Setup{g_folder.string(), "fuzz"});
  const std::string folder = g_folder.string();
  parser.LoadConfig(std::u16string(folder.begin(), folder.end()).c_str());
  (void)parser.GetResourceText(114);
  (void)parser.GetTraceLevel();
  return 0;
}
