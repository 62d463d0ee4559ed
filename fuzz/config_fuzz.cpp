// config.xml and the resource strings it names are files a user edits: loading any of them
// ends, with the values or with false. The input up to its first NUL is config.xml; what
// follows is written as "strings.xml" for a <ResourceFile> to name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "Mendrake/CConfigParser.h"

namespace {

std::filesystem::path g_folder;

void Write(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder.parent_path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A stand-in root of its own, so the run touches no user's settings or logs; in memory where
  // there is a tmpfs, as the log's flush to disk would otherwise set the pace.
  const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/korvo-fuzz-config.XXXXXX";
  const char* root = ::mkdtemp(pattern.data());
  if (root == nullptr) std::abort();
  ::setenv("KORVO_ROOT", root, 1);
  g_folder = std::filesystem::path(root) / "config";
  std::filesystem::create_directories(g_folder);
  std::atexit(RemoveRoot);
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
