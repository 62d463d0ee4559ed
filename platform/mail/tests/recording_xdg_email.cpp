/*
 * Puts a shell script named xdg-email into a fresh folder at the head of PATH, so code that looks
 * the program up by name runs the script. The script leaves one file for each call, call0, call1
 * and so on, and Calls() reads them back. NoXdgEmail makes an empty folder the whole PATH, so the
 * lookup finds nothing.
 */
#include "platform/mail/tests/recording_xdg_email.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/fs/paths.h"

namespace platform::mail::testing {

RecordingXdgEmail::RecordingXdgEmail(int exitStatus)
    : m_folder(fs::CreateUniqueTempFolder("xdg-email-")) {
  // The script fills callN.tmp and renames it last, so Calls() can't pick up a half-written
  // record.
  const auto program = m_folder / "xdg-email";
  // Each call writes its arguments, NUL-terminated, to a file of its own.
  std::ofstream(program) << "#!/bin/sh\n"
                         << "n=0\nwhile [ -e \"$(dirname \"$0\")/call$n\" ]; do n=$((n+1)); done\n"
                         << "out=\"$(dirname \"$0\")/call$n.tmp\"\n"
                         << ": > \"$out\"\n"
                         << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out\"; done\n"
                         << "mv \"$out\" \"$(dirname \"$0\")/call$n\"\n"
                         << (exitStatus >= 0 ? "exit " + std::to_string(exitStatus)
                                             : "kill -" + std::to_string(-exitStatus) + " $$")
                         << "\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  // The old PATH stays behind the folder because the script itself runs dirname and mv.
  const std::string newPath = m_folder.string() + (path != nullptr ? ":" + std::string(path) : "");
  m_path.emplace("PATH", newPath.c_str());
}

RecordingXdgEmail::~RecordingXdgEmail() {
  // Drop the PATH entry before the folder it names is deleted.
  m_path.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

std::vector<std::vector<std::string>> RecordingXdgEmail::Calls() const {
  std::vector<std::vector<std::string>> calls;
  for (int n = 0;; ++n) {
    std::ifstream in(m_folder / ("call" + std::to_string(n)), std::ios::binary);
    if (!in) break;
    std::vector<std::string> arguments;
    // Empty arguments survive: "a", NUL, NUL reads back as "a" and "".
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    calls.push_back(arguments);
  }
  return calls;
}

NoXdgEmail::NoXdgEmail() : m_folder(fs::CreateUniqueTempFolder("no-xdg-email-")) {
  m_path.emplace("PATH", m_folder.string().c_str());
}

NoXdgEmail::~NoXdgEmail() {
  m_path.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace platform::mail::testing
