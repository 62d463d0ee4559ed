// Where a named object lives: Windows-style names ("Local\x", "Global\x", "x") turned into
// files in /dev/shm, separated by user (Local) and by $KORVO_IPC_NS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::ipc {

struct ObjectPaths {
  std::string objectFile;     // the object's state, or the mapping's bytes
  std::string namespaceLock;  // serialises create, open and close within the namespace
};

// Nullopt for a malformed name (empty after its prefix, or a further backslash).
std::optional<ObjectPaths> PathsForName(std::string_view name);

// '/', '%', '.' and anything outside printable ASCII become %XX, so the result is one
// file-name component and the separators of the file name stay unambiguous.
std::string EscapeComponent(std::string_view text);

}  // namespace platform::ipc
