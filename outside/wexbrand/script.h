// What the stand-in is told to answer. Read when the library's callback is registered (the
// first call of every user), from $KORVO_WEXBRAND_SCRIPT (a file, or the JSON itself when it
// starts with "{") or else <root>/wexbrand/script.json; nothing scripted without either.
//
//   {
//     "channel": 1,                       what _TRUV_get_next_free_channel hands out
//     "boot_wait_ms": 10000,              how long a boot waits for the modem's download mode
//     "boot_timeouts": 1,                 the first N boots answer "USB Boot Timeout" at once
//     "refuse_parameter": 17,             _TRUV_DL_set_dll_parameter fails for this number
//     "results": { "<entry point>": {"code": 1, "status": "text", "call": 2} },
//                                         a code (and status text) for the n-th call (0 or
//                                         absent: every call); a list of these is allowed;
//                                         {"throw": "text"} makes the call throw inside the
//                                         library, as a broken library would
//     "callbacks": { "0": [[4, "text"], [2, "50"]], "default": [...] },
//                                         status callbacks per item index, [kind, text] each
//     "late_callback": [2, "50"]          delivered once after the port was closed
//   }
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexbrand {

struct Callback {
  int kind = 0;
  std::string text;
};

struct ScriptedResult {
  int code = 0;
  std::string status;
  int call = 0;  // 0: every call
  std::optional<std::string> thrown;  // the call throws std::runtime_error with this text
};

struct Script {
  int channel = 1;
  int bootWaitMs = 10000;
  int bootTimeouts = 0;
  std::optional<int> refusedParameter;
  std::map<std::string, std::vector<ScriptedResult>> results;
  std::map<int, std::vector<Callback>> itemCallbacks;
  std::optional<std::vector<Callback>> defaultCallbacks;
  std::optional<Callback> lateCallback;
};

inline constexpr std::string_view kRawModeText = "  - Sending data. (USB RAW mode)";

// Throws std::runtime_error naming the field at fault.
Script ParseScript(std::string_view json);
// The script in force; a script that cannot be read is reported on standard error and ignored.
Script LoadScript();

// What an item reports without a script: a preparation text and a progress report that come
// before the raw-mode text, then 0 to 100 in quarters.
std::vector<Callback> DefaultItemCallbacks();

}  // namespace wexbrand
