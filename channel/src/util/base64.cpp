#include "util/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kOutside = 255;

constexpr std::array<unsigned char, 256> MakeDecodeTable() {
  std::array<unsigned char, 256> table{};
  for (auto& entry : table) entry = kOutside;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  table['='] = 0;
  return table;
}

constexpr std::array<unsigned char, 256> kDecode = MakeDecodeTable();

bool InAlphabet(char c) { return kDecode[static_cast<unsigned char>(c)] != kOutside; }
unsigned Value(char c) { return kDecode[static_cast<unsigned char>(c)]; }

void EncodeGroup(const unsigned char* in, int length, char* out) {
  const unsigned bits = (unsigned{in[0]} << 16) | (length > 1 ? unsigned{in[1]} << 8 : 0u) | (length > 2 ? in[2] : 0u);
  out[0] = kAlphabet[(bits >> 18) & 63];
  out[1] = kAlphabet[(bits >> 12) & 63];
  out[2] = length > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
  out[3] = length > 2 ? kAlphabet[bits & 63] : '=';
}

// One group of four characters read from `text`.
struct Group {
  int characters = 0;  // how many of the four belong to the alphabet ("=" included)
  int bytes = 0;       // 3, or 2 / 1 for a padded group
  bool badPadding = false;
  unsigned char data[3] = {};
};

Group ReadGroup(const char* text) {
  Group group;
  while (group.characters < 4 && InAlphabet(text[group.characters])) ++group.characters;
  if (group.characters < 4) return group;
  const bool pad2 = text[2] == '=';
  const bool pad3 = text[3] == '=';
  if (text[0] == '=' || text[1] == '=' || (pad2 && !pad3)) {
    group.badPadding = true;
    return group;
  }
  group.bytes = pad2 ? 1 : pad3 ? 2 : 3;
  const unsigned bits = (Value(text[0]) << 18) | (Value(text[1]) << 12) | (Value(text[2]) << 6) | Value(text[3]);
  group.data[0] = static_cast<unsigned char>(bits >> 16);
  group.data[1] = static_cast<unsigned char>(bits >> 8);
  group.data[2] = static_cast<unsigned char>(bits);
  return group;
}

}  // namespace

int KALVEX_base64_encode(const unsigned char* input, int length, char* output, int capacity) {
  int written = 0;
  int at = 0;
  for (; length - at >= 3; at += 3) {
    if (written + 4 > capacity) return -1;
    EncodeGroup(input + at, 3, output + written);
    written += 4;
  }
  if (length - at > 0) {
    char group[4];
    EncodeGroup(input + at, length - at, group);
    for (const char c : group) {
      if (written + 1 > capacity) return -1;
      output[written++] = c;
    }
  }
  return written;
}

int gti_base64_encode(const unsigned char* input, int length, char* output) {
  int written = 0;
  for (int at = 0; at < length; at += 3, written += 4) {
    EncodeGroup(input + at, length - at < 3 ? length - at : 3, output + written);
  }
  return written;
}

// Decoding succeeds only when it ended because the output was full or at a carriage return:
// the library's command paths carry base64 text up to the line end.
int KALVEX_base64_decode(const char** text, unsigned char* output, int capacity) {
  if (output != nullptr && capacity > 0) output[0] = 0;
  if (capacity <= 0) return 0;
  const char* at = *text;
  int written = 0;
  for (;;) {
    const Group group = ReadGroup(at);
    if (group.badPadding) {
      *text = nullptr;
      return written;
    }
    if (group.characters < 4) {
      const bool ok = group.characters == 0 && at[0] == '\r';
      *text = ok ? at : nullptr;
      return written;
    }
    if (capacity - written < 3) {  // no room for a whole group: it stays undecoded
      *text = at;
      return written;
    }
    for (int i = 0; i < group.bytes; ++i) output[written++] = group.data[i];
    at += 4;
    if (group.bytes < 3) {  // padding ends the text
      const bool ok = at[0] == '\r' || capacity - written <= 0;
      *text = ok ? at : nullptr;
      return written;
    }
  }
}

int gti_base64_decode(const char** text, unsigned char* output, int capacity) {
  const char* at = *text;
  int written = 0;
  bool lastComplete = false;
  while (written < capacity) {
    const Group group = ReadGroup(at);
    if (group.badPadding || group.characters < 4) {
      if (group.characters > 0) lastComplete = false;
      break;
    }
    for (int i = 0; i < group.bytes && written < capacity; ++i) output[written++] = group.data[i];
    at += 4;
    lastComplete = true;
    if (group.bytes < 3) break;
  }
  *text = lastComplete ? at : nullptr;
  return written;
}
