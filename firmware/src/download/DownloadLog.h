// How the download adapter and sequence write to the debug log: as the other firmware
// components do (module "Mendrake.dll", class and function, file and line).
#pragma once

#include "../database/DataLog.h"

#define DOWNLOAD_LOG_ERROR(...) FW_DATA_LOG(Parvell::kLevelError, __VA_ARGS__)
#define DOWNLOAD_LOG_TRACE(...) FW_DATA_LOG(Parvell::kLevelTrace, __VA_ARGS__)
