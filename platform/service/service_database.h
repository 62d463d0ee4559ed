// The service database: one record file per service under <root>/scm/services, named by the
// service's name folded to lower case (service names ignore case). Changes are made under a
// lock of the folder and written through a temporary file and a rename.
#pragma once

#include <optional>
#include <string_view>

#include "platform/service/service.h"

namespace platform::service::database {

// ERROR_SUCCESS, ERROR_SERVICE_EXISTS or a file error (also when the database's lock cannot be
// taken: nothing is changed without it).
DWORD Create(const ServiceConfig& config);
std::optional<ServiceConfig> Find(std::u16string_view name);
// ERROR_SUCCESS, ERROR_SERVICE_DOES_NOT_EXIST, or the file error of a lock that cannot be taken.
DWORD Remove(std::u16string_view name);

// A name the database can keep: not empty, at most 256 characters, no "/" or "\" and no
// control characters.
bool IsValidName(std::u16string_view name);

}  // namespace platform::service::database
