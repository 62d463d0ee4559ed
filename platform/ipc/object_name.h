// Where a named object lives: Windows-style names ("Local\x", "Global\x", "x") turned into
// files of the effective user's own object folder, separated by $KORVO_IPC_NS. The folder is
// $XDG_RUNTIME_DIR/korvo when XDG_RUNTIME_DIR is the user's own 0700 folder, where no one else can
// make anything; else /dev/shm/korvo-<uid>, which another user may have made first: it is then
// refused and says so, and named objects cannot be used until it is gone.
//
// The folder is made 0700 and checked before every use (a real folder, owned by the effective
// user or root, writable by nobody else), and every object in it must be the effective user's
// own, so no other user can plant, read or signal an object of ours.
// "Global\" names are kept apart from "Local\" ones but live in the same per-user folder: they
// reach every session of the same user, never another user's processes (this stand-in has no
// security descriptors with which one user could grant another access to an object).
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

// The effective user's object folder (not made here).
std::string ObjectFolder();

// The effective user's object folder, made when missing and checked: empty when it may be used,
// else "named-object folder <folder> cannot be used: <why>", for a program to tell its user.
std::string ObjectFolderProblem();

// As ObjectFolderProblem; false (with the last error ERROR_ACCESS_DENIED and the problem on
// stderr) when the folder may not be used.
bool PrepareObjectFolder();

// The namespace lock of $KORVO_IPC_NS: the one file of a namespace that stays once its objects
// are gone (a later user of the namespace takes it again); a test may remove it when done.
std::string NamespaceLockPath();

// '/', '%', '.' and anything outside printable ASCII become %XX, so the result is one
// file-name component and the separators of the file name stay unambiguous.
std::string EscapeComponent(std::string_view text);

}  // namespace platform::ipc
