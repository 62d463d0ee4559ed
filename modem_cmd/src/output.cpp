/*
 * Formats a printf-style message completely into one string before handing it over, either to the
 * console with a flush or to the command log.
 */
#include "modem_cmd/src/output.h"

#include <cstdarg>

#include "platform/text/format.h"

namespace quorvanecmd {

void Output::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = platform::text::VFormat(format, args);
  va_end(args);
  console_ << text << std::flush;
}

void Output::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = platform::text::VFormat(format, args);
  va_end(args);
  log_.Write(text);
}

}  // namespace quorvanecmd
