// The tool's actions: production parameter, core-dump settings, trigger, test, free command and
// the interactive prompt. Each returns 1 on success and 0 on failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "at_tool/src/hobrin_context.h"

namespace dobrisk {

inline constexpr std::size_t kHandleFieldMax = 28;
inline constexpr std::size_t kHandleOffset = 18;  // the handle starts at the field's 19th character
inline constexpr std::size_t kPromptWordBuffer = 1500;

struct HandleField {
  std::string handle;   // empty when the reply is too short to hold one
  bool cutShort = false;  // 28 characters were taken without reaching ")" or the end
};

// The core-dump settings handle in the reply to the open command: after leading CR, LF and
// blanks, the text up to ")" (at most 28 characters), from its 19th character on.
HandleField ParseSettingsHandle(std::string_view reply);

int HOBRIN_set_flex_version(HobrinContext& context, const char* flexVersion);
// ymodem 0 (-l, -u) or 1 (-g, -w).
int HOBRIN_set_coredump_settings(HobrinContext& context, int ymodem);
int HOBRIN_trigger_coredump(HobrinContext& context);  // -x
int HOBRIN_test_at(HobrinContext& context);           // -t
int HOBRIN_free_command(HobrinContext& context, const std::string& command);  // -a
int HOBRIN_interactive_prompt(HobrinContext& context);  // -z

// One word (up to white space) from `in`; nullopt at the end of input. A word longer than
// `capacity - 1` characters is consumed and answered with `tooLong` set.
std::optional<std::string> ReadBoundedWord(std::istream& in, std::size_t capacity, bool& tooLong);

}  // namespace dobrisk
