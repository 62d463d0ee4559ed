/*
 * Carries out parsed batch lines one after another and counts those that did not succeed. RunBatch
 * cuts the content into lines and hands each, through ParseBatchLine, to a Runner, whose folder
 * carries over from line to line, so an earlier `cd` decides where later paths resolve and
 * programs start. Words are expanded after parsing and turned into a SpawnRequest; Spawn then
 * starts the program, and only plain commands are waited for. StartBatch takes the other route and
 * starts a separate runner program on a batch file.
 */
#include "platform/process/batch_runner.h"

#include <cstdlib>

#include "platform/error/last_error.h"
#include "platform/fs/output_file.h"
#include "platform/fs/paths.h"
#include "platform/process/batch_line.h"
#include "platform/process/command_line.h"
#include "platform/sync/wait.h"
#include "platform/text/ascii_case.h"
#include "platform/text/codec.h"

namespace platform::process {

namespace {

class Runner {
 public:
  explicit Runner(const BatchOptions& options) : options_(options), folder_(options.folder) {}

  // False adds one to RunBatch's count. The number and the text serve the log alone, so the line
  // nested in an `if exist` is reported under the number and text of the whole line.
  bool Run(const BatchLine& line, std::size_t number, std::string_view text) {
    switch (line.verb) {
      case BatchVerb::kEmpty:
        return true;
      case BatchVerb::kUnsupported:
        Skipped(number, line.reason, text);
        return false;
      case BatchVerb::kCd:
        return ChangeFolder(line, number);
      case BatchVerb::kIfExist:
        if (!std::filesystem::exists(Resolve(Expand(line.words[0])))) return true;
        return Run(line.then.front(), number, text);
      case BatchVerb::kStart:
        return Launch(line, number, text);
      case BatchVerb::kRun:
        return Execute(line, number, text);
    }
    return false;
  }

 private:
  void Log(const std::string& message) const {
    if (options_.log) options_.log(message);
  }

  void Skipped(std::size_t number, const std::string& reason, std::string_view text) const {
    Log("line " + std::to_string(number) + " skipped (" + reason + "): " + std::string(text));
  }

  // Replaces %NAME% from left to right and never rescans a value it put in. With A=x, `%A%-%%-%B`
  // becomes `x-%-%B`: A is replaced, the empty name gives one percent sign, and the last percent
  // sign has no partner, so the rest is copied as it stands.
  std::string Expand(const std::string& word) const {
    std::string out;
    std::size_t i = 0;
    while (i < word.size()) {
      const std::size_t open = word.find('%', i);
      const std::size_t close = open == std::string::npos ? open : word.find('%', open + 1);
      if (close == std::string::npos) break;
      const std::string name = word.substr(open + 1, close - open - 1);
      out.append(word, i, open - i);
      if (name.empty()) {
        out.push_back('%');
        i = close + 1;
      } else if (const std::string* value = Lookup(name)) {
        out += *value;
        i = close + 1;
      } else {
        // An unknown name gives up its opening percent sign only, since its closing one may open
        // the next reference: with A=x and no value for `no`, `%no%A%` becomes `%nox`.
        out.push_back('%');
        i = open + 1;
      }
    }
    out.append(word, i, std::string::npos);
    return out;
  }

  const std::string* Lookup(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (const auto& [key, value] : options_.environment) {
      if (key == name) return &value;
    }
    if (const char* value = std::getenv(name.c_str())) {
      // The result points into scratch_, which the next lookup that falls through to the process
      // environment overwrites; Expand copies it out before looking up again.
      scratch_ = value;
      return &scratch_;
    }
    return nullptr;
  }

  // Relative paths hang on the batch's folder, not on this process's working folder, which `cd`
  // lines never change.
  std::filesystem::path Resolve(const std::string& windowsPath) const {
    const std::filesystem::path native = fs::ToNativePath(windowsPath);
    return native.is_absolute() ? native : folder_ / native;
  }

  // The programs run here are Linux programs: an argument that names a file or a folder in
  // Windows form (it holds a backslash, and it or its folder exists) reaches them in native
  // form. Device names (\\.\X) and other texts pass as written.
  std::string NativeArgument(const std::string& word) const {
    if (word.find('\\') == std::string::npos || word.rfind("\\\\", 0) == 0) return word;
    const std::filesystem::path native = Resolve(word);
    std::error_code error;
    // An existing parent is enough, so the name of a file the command is about to create is
    // converted too; a probe that fails counts as not found instead of throwing.
    if (std::filesystem::exists(native, error) || std::filesystem::is_directory(native.parent_path(), error)) {
      return native.string();
    }
    return word;
  }

  std::string Program(const std::string& word) const {
    if (word.find_first_of("\\/") != std::string::npos) {
      std::filesystem::path path = Resolve(word);
      std::string file = path.filename().string();
      if (file.size() > 4 && text::EqualsNoCaseAscii(std::string_view(file).substr(file.size() - 4), ".exe")) {
        file.resize(file.size() - 4);
      }
      return (path.parent_path() / file).string();
    }
    return ProgramForImage(text::Utf8ToUtf16(word));
  }

  bool ChangeFolder(const BatchLine& line, std::size_t number) {
    const std::filesystem::path target = Resolve(Expand(line.words[0]));
    if (!std::filesystem::is_directory(target)) {
      Log("line " + std::to_string(number) + ": cd: no such folder " + line.words[0]);
      return false;
    }
    // Reached only for an existing folder, so after a failed `cd` the following lines go on in the
    // previous one.
    folder_ = target;
    return true;
  }

  SpawnRequest Request(const BatchLine& line) const {
    SpawnRequest request;
    request.program = Program(Expand(line.words[0]));
    for (std::size_t i = 1; i < line.words.size(); ++i) {
      request.arguments.push_back(NativeArgument(Expand(line.words[i])));
    }
    request.workingFolder = folder_.string();
    return request;
  }

  // A program named without a folder that is neither beside the tool nor on PATH is not run:
  // the working folder is never searched, so nothing planted there runs in a missing tool's place.
  bool Unavailable(const SpawnRequest& request, const std::string& word, std::size_t number,
                   std::string_view text) const {
    if (!request.program.empty()) return false;
    Skipped(number, "no program " + word + " beside the tool or on PATH", text);
    return true;
  }

  bool Launch(const BatchLine& line, std::size_t number, std::string_view text) {
    SpawnRequest request;
    const std::string target = Expand(line.words[0]);
    std::string programWord = line.words[0];
    if (line.words.size() == 1 && std::filesystem::is_directory(Resolve(target))) {
      // A folder opens in the file manager.
      programWord = "explorer.exe";
      request.program = ProgramForImage(u"explorer.exe");
      request.arguments.push_back(NativeArgument(target));
      request.workingFolder = folder_.string();
    } else {
      request = Request(line);
    }
    if (Unavailable(request, programWord, number, text)) return false;
    // Success here means started. The Process is dropped at once, and its destructor leaves the
    // collecting of the exit status to a background thread.
    if (Spawn(request) == nullptr) {
      Log("line " + std::to_string(number) + ": start: cannot start " + line.words[0]);
      return false;
    }
    return true;
  }

  bool Execute(const BatchLine& line, std::size_t number, std::string_view text) {
    SpawnRequest request = Request(line);
    if (Unavailable(request, line.words[0], number, text)) return false;
    if (!line.output.empty()) {
      // Spawn opens this file in the calling process, before the child changes folder, so the path
      // must already be resolved against the batch's folder.
      request.outputFile = Resolve(Expand(line.output)).string();
      request.appendOutput = line.appendOutput;
      // Spawn refuses it too; this says why.
      if (const std::string refusal = fs::OutputFileRefusal(request.outputFile); !refusal.empty()) {
        Skipped(number, "output to " + line.output + " refused: " + refusal, text);
        return false;
      }
    }
    const std::unique_ptr<Process> process = Spawn(request);
    if (process == nullptr) {
      Log("line " + std::to_string(number) + ": cannot start " + line.words[0] + " (error " +
          std::to_string(error::GetLastError()) + ")");
      return false;
    }
    process->Wait(INFINITE);
    // If the wait failed, this is the still-active code 259, which is not 0 and so counts as a
    // failure too.
    const DWORD code = process->ExitCode();
    if (code != 0) {
      Log("line " + std::to_string(number) + ": " + line.words[0] + " ended with " + std::to_string(code));
      return false;
    }
    return true;
  }

  const BatchOptions& options_;
  std::filesystem::path folder_;
  mutable std::string scratch_;
};

}  // namespace

int RunBatch(std::string_view content, const BatchOptions& options) {
  Runner runner(options);
  int failed = 0;
  std::size_t number = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view text = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    ++number;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!runner.Run(ParseBatchLine(text), number, text)) ++failed;
  }
  return failed;
}

std::unique_ptr<Process> StartBatch(std::u16string_view batchFile, std::u16string_view folder,
                                    const std::vector<std::pair<std::string, std::string>>& environment,
                                    const std::filesystem::path& errorFile) {
  SpawnRequest request;
  request.program = ProgramForImage(text::Utf8ToUtf16(kBatchRunnerProgram));
  // The path stays Windows text: the runner converts it after starting in `folder`, which is what
  // makes a relative path relative to that folder.
  request.arguments.push_back(text::Utf16ToUtf8(batchFile));
  if (!folder.empty()) request.workingFolder = fs::ToNativePath(folder).string();
  request.environment = environment;
  request.errorFile = errorFile.string();
  return Spawn(request);
}

}  // namespace platform::process
