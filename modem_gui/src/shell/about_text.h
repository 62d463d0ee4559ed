// What the about box says: the version text, then the maker's notice.
#pragma once

#include <string>

#include "modem_gui/src/shell/tool_ini.h"

namespace quorvane {

inline constexpr const char16_t* kAboutNotice =
    u"Copyright (C) Korvo Corporation. All rights reserved.\r\n"
    u"This tool collects operating-system and modem logs of mobile-broadband modem modules.";

inline std::u16string AboutText() { return std::u16string(kVersionText) + u"\r\n" + kAboutNotice; }

}  // namespace quorvane
