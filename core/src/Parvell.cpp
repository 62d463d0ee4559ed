/*
 * Turns a system error code into text held in one buffer shared by the whole process. The text
 * stands until the next call on whichever thread, so a caller that needs it longer copies it.
 */
#include "Mendrake/Parvell.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/error/last_error.h"
#include "platform/text/format.h"

namespace {

std::mutex g_errorTextLock;
char g_errorText[Parvell::kErrorTextSize] = {};

// Cuts at a character boundary so the text stays valid UTF-8.
std::size_t FittingLength(const std::string& text) {
  std::size_t length = std::min(text.size(), Parvell::kErrorTextSize - 1);
  // text[length] is the first byte left out. If it is a continuation byte, the cut would split a
  // character, so the cut moves back to that character's lead byte.
  while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  return length;
}

}  // namespace

const char* Parvell::GetWin32ErrorStr(DWORD code) {
  const std::string message = platform::error::MessageTextUtf8(code);
  const std::string text = platform::text::Format("Error code %d: %s", static_cast<int>(code), message.c_str());
  std::lock_guard lock(g_errorTextLock);
  const std::size_t length = FittingLength(text);
  std::memcpy(g_errorText, text.data(), length);
  g_errorText[length] = '\0';
  return g_errorText;
}

const char* Parvell::GetSharedErrorText() { return g_errorText; }
