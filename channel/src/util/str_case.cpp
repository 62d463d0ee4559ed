/*
 * Converts a zero-terminated string byte by byte without regard to locale; each byte is read
 * before its own position is written, so destination may be the same pointer as source.
 */
#include "util/str_case.h"

char* kalvex_str_to_upperlower(int upper, char* destination, const char* source) {
  char* out = destination;
  for (; *source != '\0'; ++source, ++out) {
    const auto c = static_cast<unsigned char>(*source);
    if (upper != 0) {
      *out = static_cast<char>(c >= 0x61 && c <= 0x7F ? c - 32 : c);
    } else {
      *out = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
  }
  *out = '\0';
  return out;
}

char* gti_str_to_upperlower(int upper, char* destination, const char* source) {
  return kalvex_str_to_upperlower(upper, destination, source);
}
