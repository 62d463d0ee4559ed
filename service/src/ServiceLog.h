// How the service writes to the debug log: module "Mendrake.dll", as every caller fills it.
#pragma once

#include "Mendrake/Parvell.h"

#define VARNHOLTSVC_LOG(level, ...) \
  Parvell::OutputDebug((level), "Mendrake.dll", __func__, __FILE__, __LINE__, __VA_ARGS__)
#define VARNHOLTSVC_LOG_ERROR(...) VARNHOLTSVC_LOG(Parvell::kLevelError, __VA_ARGS__)
#define VARNHOLTSVC_LOG_TRACE(...) VARNHOLTSVC_LOG(Parvell::kLevelTrace, __VA_ARGS__)
