// The command line of the AT tool: the option record and its parser.
#pragma once

#include <cstdint>
#include <string>

namespace dobrisk {

struct HobrinContext;

// flags
inline constexpr std::uint8_t kOptA = 0x01;
inline constexpr std::uint8_t kOptC = 0x02;
inline constexpr std::uint8_t kOptG = 0x04;
inline constexpr std::uint8_t kOptH = 0x08;
inline constexpr std::uint8_t kOptL = 0x10;
inline constexpr std::uint8_t kOptS = 0x20;
inline constexpr std::uint8_t kOptT = 0x40;
inline constexpr std::uint8_t kOptU = 0x80;
// flags2
inline constexpr std::uint8_t kOptV = 0x01;
inline constexpr std::uint8_t kOptW = 0x02;
inline constexpr std::uint8_t kOptX = 0x04;
inline constexpr std::uint8_t kOptY = 0x08;
inline constexpr std::uint8_t kOptZ = 0x10;

inline constexpr const char* kOptionString = ":hvc:s:gxltuwzya:";
inline constexpr std::size_t kFlexVersionMax = 28;
// The free command travels in the same 1,500-byte buffer as a word typed at the prompt.
inline constexpr std::size_t kFreeCommandMax = 1499;

struct HOBRIN_options {
  std::uint8_t flags = 0;
  std::uint8_t flags2 = 0;
  std::int16_t comPort = 0;
  char flexVersion[kFlexVersionMax + 1] = {};
  std::uint8_t noArguments = 0;
  std::string freeCommand;  // the text of -a
};

// Parses argv[1..] with getopt's rules for kOptionString (clustered letters, an argument joined
// to its letter or in the next word, "--" or the first word without '-' ends the options).
// Logs and counts each option error; -v prints the versions while it is parsed. Returns the
// number of option errors.
int HOBRIN_parse_options(HobrinContext& context, int argc, const char* const* argv, HOBRIN_options& options);

}  // namespace dobrisk
