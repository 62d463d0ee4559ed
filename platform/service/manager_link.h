// One request to the running manager: a line of fields out, a line of fields back.
// Replies begin with "ok" or "error" and the Win32 code; a status travels as seven numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/service/service.h"

namespace platform::service {

// Nullopt with the last error 1722 when no manager answers.
std::optional<std::vector<std::string>> AskManager(const std::vector<std::string>& request);

void AppendStatus(std::vector<std::string>& fields, const SERVICE_STATUS& status);
// Reads seven numbers from `fields` at `first`; false when they are not there.
bool ReadStatus(const std::vector<std::string>& fields, std::size_t first, SERVICE_STATUS* status);

// A connected stream socket to `path`; -1 with errno on failure.
int ConnectSocket(const std::string& path);

}  // namespace platform::service
