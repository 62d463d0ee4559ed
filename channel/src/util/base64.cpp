#include "util/base64.h"

#include <algorithm>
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

// The same values with "=" and the characters outside the alphabet marked above 63, so the hot
// loop tells a plain data character from everything else with one comparison.
constexpr unsigned char kNotData = 64;

constexpr std::array<unsigned char, 256> MakeDataTable() {
  std::array<unsigned char, 256> table = MakeDecodeTable();
  for (auto& entry : table) {
    if (entry == kOutside) entry = kNotData;
  }
  table['='] = kNotData;
  return table;
}

constexpr std::array<unsigned char, 256> kData = MakeDataTable();

bool InAlphabet(char c) { return kDecode[static_cast<unsigned char>(c)] != kOutside; }
unsigned Value(char c) { return kDecode[static_cast<unsigned char>(c)]; }

void EncodeWholeGroup(const unsigned char* in, char* out) {
  const unsigned bits = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
  out[0] = kAlphabet[(bits >> 18) & 63];
  out[1] = kAlphabet[(bits >> 12) & 63];
  out[2] = kAlphabet[(bits >> 6) & 63];
  out[3] = kAlphabet[bits & 63];
}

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

// Decodes groups of four data characters, none of them "=", while three bytes of room remain,
// and moves `text` behind them. Whatever ends the run (padding, another character, the end of
// the text, too little room) is left to ReadGroup and the rules of each decoder. The characters
// of a group are looked at one by one, so nothing behind the text's terminating zero is read.
int DecodePlainGroups(const char*& text, unsigned char* out, int room) {
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  int written = 0;
  for (; room - written >= 3; at += 4, written += 3) {
    const unsigned a = kData[at[0]];
    if (a >= kNotData) break;
    const unsigned b = kData[at[1]];
    if (b >= kNotData) break;
    const unsigned c = kData[at[2]];
    if (c >= kNotData) break;
    const unsigned d = kData[at[3]];
    if (d >= kNotData) break;
    const unsigned bits = (a << 18) | (b << 12) | (c << 6) | d;
    out[written] = static_cast<unsigned char>(bits >> 16);
    out[written + 1] = static_cast<unsigned char>(bits >> 8);
    out[written + 2] = static_cast<unsigned char>(bits);
  }
  text = reinterpret_cast<const char*>(at);
  return written;
}

}  // namespace

int KALVEX_base64_encode(const unsigned char* input, int length, char* output, int capacity) {
  int written = 0;
  int at = 0;
  // The whole groups that fit need no check each.
  const int fitting = std::min(length / 3, capacity / 4);
  for (int group = 0; group < fitting; ++group, at += 3, written += 4) EncodeWholeGroup(input + at, output + written);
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
  int at = 0;
  for (; length - at >= 3; at += 3, written += 4) EncodeWholeGroup(input + at, output + written);
  if (length - at > 0) {
    EncodeGroup(input + at, length - at, output + written);
    written += 4;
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
    written += DecodePlainGroups(at, output + written, capacity - written);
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
    const int plain = DecodePlainGroups(at, output + written, capacity - written);
    if (plain > 0) {
      written += plain;
      lastComplete = true;
      if (written >= capacity) break;
    }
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
