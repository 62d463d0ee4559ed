/*
 * Walks the command line letter by letter and records each option in HOBRIN_options. The parser
 * finds out from kOptionString whether a letter takes a value, and Apply stores it or refuses it.
 * Errors are logged and counted without stopping the walk, so one run reports them all. Most
 * letters only set a bit for later, but -v loads the library and prints at once.
 */
#include "at_tool/src/options.h"

#include <cstdlib>
#include <cstring>

#include "at_tool/src/hobrin_context.h"
#include "at_tool/src/interface.h"

namespace dobrisk {

namespace {

// -v: the tool's own version, then the library's.
void PrintVersions(HobrinContext& context) {
  // No session is open during parsing; loading is enough to ask for the version.
  context.kalvex.Load(context.log);
  context.out << "1.0.0.0" << std::endl;
  HOBRIN_log_message(context.log, kLevelInfo, "", "1.0.0.0");
  char buffer[256] = {};
  // A negative result also covers a library that did not load. It is logged as an error but not
  // counted as an option error.
  if (HOBRIN_get_dll_version(context, buffer) >= 0) {
    context.out << buffer << std::endl;
    HOBRIN_log_message(context.log, kLevelInfo, "", "%s", buffer);
  } else {
    context.out << "HOBRIN version doesn't exist" << std::endl;
    HOBRIN_log_message(context.log, kLevelError, "", "HOBRIN version doesn't exist");
  }
  HOBRIN_close_interface(context);
}

// Applies one option letter; false when its value is refused.
bool Apply(HobrinContext& context, char letter, const char* value, HOBRIN_options& options) {
  // value is null for letters without ':' in kOptionString; a new case that reads it needs the ':'
  // there as well.
  switch (letter) {
    case 'a':
      options.flags |= kOptA;
      context.out << value << std::endl;
      // The flag is already set when a value is refused; the counted error is what keeps the
      // action from running.
      if (std::strlen(value) > kFreeCommandMax) {
        HOBRIN_log_message(context.log, kLevelError, "", "AT command longer than %zu characters: -%c", kFreeCommandMax,
                           letter);
        return false;
      }
      options.freeCommand = value;
      return true;
    case 'c':
      options.flags |= kOptC;
      options.comPort = static_cast<std::int16_t>(std::atoi(value));
      HOBRIN_log_message(context.log, kLevelInfo, "", "COMPORT = %d\n", options.comPort);
      return true;
    case 's': {
      options.flags |= kOptS;
      const std::size_t length = std::strlen(value);
      // At most 28 characters are copied, and the terminator then goes to index 28, the last of
      // the 29 bytes. A value of 30 characters is stored cut and refused.
      std::memcpy(options.flexVersion, value, length < kFlexVersionMax ? length : kFlexVersionMax);
      options.flexVersion[length < kFlexVersionMax ? length : kFlexVersionMax] = '\0';
      if (length > kFlexVersionMax) {
        HOBRIN_log_message(context.log, kLevelError, "", "Flex version longer than %zu characters: -%c", kFlexVersionMax,
                           letter);
        return false;
      }
      return true;
    }
    case 'g': options.flags |= kOptG; return true;
    case 'h': options.flags |= kOptH; return true;
    case 'l': options.flags |= kOptL; return true;
    case 't': options.flags |= kOptT; return true;
    case 'u': options.flags |= kOptU; return true;
    case 'v':
      options.flags2 |= kOptV;
      PrintVersions(context);
      return true;
    case 'w': options.flags2 |= kOptW; return true;
    case 'x': options.flags2 |= kOptX; return true;
    case 'y': options.flags2 |= kOptY; return true;
    case 'z': options.flags2 |= kOptZ; return true;
    default: return false;
  }
}

}  // namespace

int HOBRIN_parse_options(HobrinContext& context, int argc, const char* const* argv, HOBRIN_options& options) {
  if (argc <= 1) options.noArguments = 1;
  const char* letters = kOptionString + 1;  // the leading ':' asks for quiet errors
  int errors = 0;
  for (int index = 1; index < argc; ++index) {
    const char* word = argv[index];
    if (word[0] != '-' || word[1] == '\0') break;
    if (std::strcmp(word, "--") == 0) break;
    for (const char* letter = word + 1; *letter != '\0'; ++letter) {
      // ':' is ruled out first, because strchr would find it in the option string as if it were a
      // letter.
      const char* entry = *letter == ':' ? nullptr : std::strchr(letters, *letter);
      if (entry == nullptr) {
        HOBRIN_log_message(context.log, kLevelError, "", "Unknown option character: -%c'\n", *letter);
        ++errors;
        // The rest of the cluster still counts: -tqg sets -t and -g and adds one error for q.
        continue;
      }
      if (entry[1] != ':') {
        if (!Apply(context, *letter, nullptr, options)) ++errors;
        continue;
      }
      // The value is the rest of the word or else the whole next word, even one that begins with
      // '-'. -tc3 sets -t and port 3, as does -tc 3; the ++index keeps the 3 from being read as an
      // option.
      const char* value = letter[1] != '\0' ? letter + 1 : (index + 1 < argc ? argv[++index] : nullptr);
      if (value == nullptr) {
        HOBRIN_log_message(context.log, kLevelError, "", "Argument missing from option: -%c'\n", *letter);
        ++errors;
      } else if (!Apply(context, *letter, value, options)) {
        ++errors;
      }
      break;  // the rest of the word was the value
    }
  }
  return errors;
}

}  // namespace dobrisk
