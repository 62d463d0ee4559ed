/*
 * Turns Windows command text into arguments and program names into paths of Linux programs.
 * SplitCommandLine and ProgramForImage are the two steps of starting a command line, the first
 * word going on to the lookup; both the lookup and SameImageName drop a trailing `.exe` in the
 * same way. The lookup reports a miss with an empty text and starts nothing.
 */
#include "platform/process/command_line.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fs/paths.h"
#include "platform/text/ascii_case.h"
#include "platform/text/codec.h"

namespace platform::process {

namespace {

// Returns a view into the argument, so a caller must copy it before that text goes away. A name
// that is just `.exe` is left whole.
std::string_view WithoutExe(std::string_view name) {
  if (name.size() > 4 && text::EqualsNoCaseAscii(name.substr(name.size() - 4), ".exe")) {
    name.remove_suffix(4);
  }
  return name;
}

bool IsExecutable(const std::filesystem::path& path) {
  // Execute permission on a folder means it may be searched, so folders must be ruled out
  // separately.
  return !path.empty() && access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path);
}

// Windows finds "Taskkill" as "taskkill.exe": a name not there as written is looked up without
// regard to case among the folder's entries.
std::filesystem::path InFolder(const std::filesystem::path& folder, const std::string& file) {
  const std::filesystem::path written = folder / file;
  if (IsExecutable(written)) return written;
  return fs::ToNativePath(std::string_view(written.string()));
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= line.size()) break;
    std::u16string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++slashes;
        ++i;
      }
      if (i < line.size() && line[i] == u'"') {
        // Before a quote, each pair of backslashes gives one, and an odd one left over makes the
        // quote literal: three and a quote give `\"`, while two give `\` and leave the quote its
        // grouping role.
        argument.append(slashes / 2, u'\\');
        if (slashes % 2 == 1) {
          argument.push_back(u'"');
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument.push_back(u'"');  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      argument.append(slashes, u'\\');
      if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) argument.push_back(line[i++]);
    }
    // Also reached for `""`, which gives an empty argument; a quote left open takes in the rest of
    // the line.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string ProgramForImage(std::u16string_view programName) {
  const std::string name = text::Utf16ToUtf8(programName);
  const bool hasFolder = name.find_first_of("\\/") != std::string::npos;
  if (hasFolder) {
    std::filesystem::path path = fs::ToNativePath(name);
    const std::string file(WithoutExe(path.filename().string()));
    // No check that the file exists: a missing one comes to light only when Spawn tests it.
    return (path.parent_path() / file).string();
  }
  const std::string file(WithoutExe(name));
  const std::filesystem::path beside = InFolder(fs::ProgramFolder(), file);
  if (IsExecutable(beside)) return beside.string();
  if (const char* path = std::getenv("PATH")) {
    std::string_view folders(path);
    while (!folders.empty()) {
      const std::size_t colon = folders.find(':');
      const std::string folder(folders.substr(0, colon));
      // An empty or relative entry names the working folder (or one below it): not searched.
      if (!folder.empty() && folder.front() == '/') {
        const std::filesystem::path candidate = InFolder(folder, file);
        if (IsExecutable(candidate)) return candidate.string();
      }
      if (colon == std::string_view::npos) break;
      folders.remove_prefix(colon + 1);
    }
  }
  // Never the working folder: a program planted there would run in place of a missing tool.
  return {};
}

bool SameImageName(std::string_view a, std::string_view b) { return text::EqualsNoCaseAscii(WithoutExe(a), WithoutExe(b)); }

}  // namespace platform::process
