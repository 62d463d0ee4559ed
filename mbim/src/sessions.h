// The tables of command and data sessions the library opened: an entry is filled by an open
// and keeps its service id; a close only clears its reopen flag, an interface removal its
// open flag.
#pragma once

#include <array>
#include <string>

#include "mbim/src/library_state.h"

namespace tarnwell {

using SessionTable = std::array<SessionEntry, kSessionEntries>;

// Fills the first entry whose open flag is clear; a full table records nothing.
void RecordSession(SessionTable& table, const std::u16string& serviceId);
// Clears the reopen flag of the first open entry with exactly this id.
void ForgetSession(SessionTable& table, const std::u16string& serviceId);

}  // namespace tarnwell
