// Replies come from the modem: the parser and the decoders must stay inside the caller's output
// whatever the text. Mutated replies run against outputs of exactly the size each format fills
// (heap blocks, so the address sanitizer catches a byte too many).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gti/gti_parse.h"
#include "util/base64.h"

namespace {

// The size must be exactly what the format fills, or an overrun could land in spare room
// unnoticed. For "%hu[2][3]" that is 2 * 3 * 2 = 12 bytes.
struct Target {
  const char* format;
  std::size_t outputBytes;
  const char* seed;
};

const Target kTargets[] = {
    {"%qu[10]", 10, "ch_mode={0,1,2,0,0,0,0,0,0,0}"},
    {"%hu[2][3]", 12, "ch_mode={{1,2,3},{4,5,6}}"},
    {"%u %u", 8, "ch_mode=3 , (4*2)"},
    {"..%qu %qu~7 %qu", 3, "ch_mode=(5)"},
    {"%s[8]", 8, "ch_mode=\"ab\\\"c(d)\""},
    {"%qu[4]", 4, "ch_mode=%b64:AQIDBA=="},
    {".G[3]{%qu}", 3, "ch_mode=1,2,3"},
    {".na%qu%u", 5, "ch_mode=1,0x7FFFFFFF"},
    {"%qu[2] %qu[#]", 4, "ch_mode={4,5} {6,7}"},
    {"%c", 1, "ch_mode='Q'"},
};

const char kGrammar[] = "{}[](),=\"'\\%#.+-*/&|^<>!~ 0123456789abcdefxXb64:ch_mode";

std::string Mutate(std::string text, std::mt19937& random) {
  const int edits = static_cast<int>(random() % 4) + 1;
  for (int i = 0; i < edits; ++i) {
    // The position may equal the length, which is valid for inserting and truncating; overwriting
    // and erasing check for it.
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    // The subtraction leaves out the literal's terminating zero.
    const char c = kGrammar[random() % (sizeof kGrammar - 1)];
    switch (random() % 4) {
      case 0: text.insert(at, 1, c); break;
      case 1: if (at < text.size()) text[at] = c; break;
      case 2: if (at < text.size()) text.erase(at, 1); break;
      default: text.resize(at); break;
    }
  }
  return text;
}

TEST(GtiParseFuzzTest, MutatedRepliesStayInsideTheOutput) {
  std::mt19937 random(2024);
  int accepted = 0;
  for (const Target& target : kTargets) {
    std::string text = target.seed;
    for (int round = 0; round < 3000; ++round) {
      // Mutations pile up from round to round, so texts drift far from the seed. Every 50th round,
      // starting with round 0, returns to the seed itself, which keeps some replies parseable.
      text = round % 50 == 0 ? std::string(target.seed) : Mutate(text, random);
      std::vector<unsigned char> output(target.outputBytes);
      // The lookup returns 1 or 0, so the sum counts the accepted replies.
      accepted += gti_slookup("ch_mode", target.format, text.c_str(), output.data());
    }
  }
  EXPECT_GT(accepted, 0);  // the seeds themselves parse
}

TEST(GtiParseFuzzTest, DecodersStayInsideTheirCapacity) {
  std::mt19937 random(77);
  const std::string seed = "YWJjZGVmZ2g=\r";
  for (int round = 0; round < 5000; ++round) {
    const std::string text = Mutate(seed, random);
    const int capacity = static_cast<int>(random() % 8);
    // A capacity of 0 still gets a one-byte block, so the decoders receive a real pointer and the
    // capacity alone has to stop them.
    std::vector<unsigned char> output(static_cast<std::size_t>(capacity > 0 ? capacity : 1));
    const char* position = text.c_str();
    EXPECT_LE(KALVEX_base64_decode(&position, output.data(), capacity), capacity);
    // The first decoder has moved the position or set it to null, so the second needs a fresh
    // start.
    position = text.c_str();
    EXPECT_LE(gti_base64_decode(&position, output.data(), capacity), capacity);
  }
}

}  // namespace
