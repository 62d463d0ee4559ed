/*
 * Checks the base64 encoders and decoders, the CRC-32 routines and the case conversion against
 * results obtained independently. Encoded text is compared with the output of a python3 process,
 * and checksums with zlib and a bit-by-bit loop. Decoder endings and case conversion use tables of
 * hand-written cases. The random inputs come from generators with fixed seeds, so a failure
 * repeats on the next run.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testing/peer_process.h"
#include "testing/stand_in_root.h"
#include "util/base64.h"
#include "util/crc32.h"
#include "util/str_case.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Two digits per byte, high half first: 0x1F becomes "1f", the form bytes.fromhex reads.
std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// python3's base64 module encodes every input (one hex line each); one process for all of them.
std::vector<std::string> PythonBase64(const std::vector<Bytes>& inputs) {
  // The folder object must outlive the python process, which reads its input from a file inside
  // it.
  const korvo::testing::ScopedTempFolder folder("kalvex_b64_");
  const std::string hexLines = folder.File("inputs");
  {
    // Leaving this block flushes and closes the file before python opens it.
    std::ofstream out(hexLines);
    // An empty input writes an empty line and python answers with an empty line, so answers and
    // inputs keep the same index.
    for (const Bytes& input : inputs) out << Hex(input) << "\n";
  }
  korvo::testing::PeerProcess python(
      "python3",
      {"-c", "import base64,sys\nfor line in sys.stdin: print(base64.b64encode(bytes.fromhex(line.strip())).decode())"},
      korvo::testing::PeerOptions().FromPath().InputFrom(hexLines).PipedOutput());
  std::vector<std::string> lines;
  while (std::optional<std::string> line = python.ReadLine()) lines.push_back(std::move(*line));
  return lines;
}

// A literal passed here ends at its first zero byte, so inputs that contain zero are built as
// Bytes directly.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Base64Test, BothEncodersMatchPythonsBase64) {
  std::mt19937 random(11);
  std::vector<Bytes> inputs = {Of(""), Of("a"), Of("ab"), Of("abc"), Of("abcd"), Bytes{0, 0xFF, 0xFE, 0x80}};
  // Lengths 1 to 69 meet each remainder modulo 3, and so each kind of padding, many times. The
  // longest needs 23 groups, or 92 characters, well within the 200-byte buffers.
  for (int length = 1; length < 70; ++length) {
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    inputs.push_back(bytes);
  }
  const std::vector<std::string> expected = PythonBase64(inputs);
  // Fatal, because the loop indexes expected by input number.
  ASSERT_EQ(expected.size(), inputs.size()) << "python3 did not answer";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Bytes& input = inputs[i];
    char output[200] = {};
    const int n = KALVEX_base64_encode(input.data(), static_cast<int>(input.size()), output, sizeof output);
    // A failed encode returns -1, which would turn into a huge length in the string constructor.
    EXPECT_EQ(std::string(output, n > 0 ? n : 0), expected[i]) << "input " << Hex(input);
    char gti[200] = {};
    const int m = gti_base64_encode(input.data(), static_cast<int>(input.size()), gti);
    EXPECT_EQ(std::string(gti, m), expected[i]) << "input " << Hex(input);

    // The GTI decoder gives the bytes back.
    unsigned char decoded[100] = {};
    const char* position = gti;
    ASSERT_EQ(gti_base64_decode(&position, decoded, sizeof decoded), static_cast<int>(input.size()));
    // An empty text decodes to 0 bytes but leaves a null position, as the GTI table below also
    // expects, so the position is compared only for real input.
    if (!input.empty()) {
      EXPECT_EQ(Bytes(decoded, decoded + input.size()), input);
      EXPECT_EQ(position, gti + m);
    }
  }
}

// "abcd" encodes to the eight characters "YWJjZA==". A capacity of 7 fails, while 8 is enough, so
// no room is needed for a terminating zero.
TEST(Base64Test, EncoderStopsAtTheCapacity) {
  char output[8] = {};
  EXPECT_EQ(KALVEX_base64_encode(reinterpret_cast<const unsigned char*>("abcd"), 4, output, 7), -1);
  EXPECT_EQ(std::string(output, 7), std::string("YWJjZA=", 7));  // what fitted stays written
  EXPECT_EQ(KALVEX_base64_encode(reinterpret_cast<const unsigned char*>("abcd"), 4, output, 8), 8);
}

// One decoder call and its outcome. The result counts the bytes stored, and advance is the
// distance from the start of the text to the position left behind.
struct DecodeCase {
  const char* text;
  int capacity;
  int result;
  const char* bytes;
  int advance;  // -1: the position becomes null
};

// Only a carriage return ends a text properly here; a comma, which the GTI decoder accepts, is a
// failure. A group is stored whole or not at all: with room for 8 bytes, the third group would
// need 9, so the position stays at offset 8.
TEST(Base64Test, LibraryDecoderEndsOnCarriageReturnOrFullOutput) {
  const DecodeCase cases[] = {
      {"YWJj\r", 10, 3, "abc", 4},
      {"YWJj", 10, 3, "abc", -1},         // ends at the zero byte: fails, bytes stay
      {"YWJjZGVm", 4, 3, "abc", 4},       // no room for the second group: stops at it
      {"YQ==\r", 10, 1, "a", 4},
      {"YWI=\r", 10, 2, "ab", 4},
      {"YQ=a\r", 10, 0, "", -1},          // "=" only at the end of a group
      {"YW\r", 10, 0, "", -1},            // incomplete group
      {"YWJj,", 10, 3, "abc", -1},
      {"YWJj\r", 0, 0, "", 0},            // no capacity: position unchanged
      {"YWJjZGVmZ2g=\r", 10, 8, "abcdefgh", 12},
      {"YWJjZGVmZ2hp\r", 8, 6, "abcdef", 8},  // room for two of three groups
      {"YQ==YWJj\r", 10, 1, "a", -1},     // padding ends the text: more text fails
      {"=WJj\r", 10, 0, "", -1},
      {"YWJjY=Jj\r", 10, 3, "abc", -1},
      {"YWJjYW=j\r", 10, 3, "abc", -1},
      {"YWJjYW*j\r", 10, 3, "abc", -1},   // a character outside the alphabet inside a group
      {"YWJj\xC1WJj\r", 10, 3, "abc", -1},
  };
  for (const DecodeCase& c : cases) {
    unsigned char output[16] = {0x55};
    const char* position = c.text;
    EXPECT_EQ(KALVEX_base64_decode(&position, output, c.capacity), c.result) << c.text;
    // Groups decoded before an error still count: "YWJjY=Jj\r" returns 3 together with a null
    // position. The count alone doesn't reveal the failure.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output), c.result), c.bytes) << c.text;
    if (c.advance < 0) {
      EXPECT_EQ(position, nullptr) << c.text;
    } else {
      EXPECT_EQ(position, c.text + c.advance) << c.text;
    }
  }
}

// Unlike the library decoder, this one splits a group to fill the output. With room for 4 bytes,
// "YWJjZGVm}" stores "abc" and "d", yet the position moves past the whole second group to offset
// 8. At least one complete group must come first, so ",YWJj" fails.
TEST(Base64Test, GtiDecoderCutsAtCapacityAndNeedsCompleteGroups) {
  const DecodeCase cases[] = {
      {"YQ==,", 10, 1, "a", 4},
      {"YWJjZGVm}", 4, 4, "abcd", 8},  // cut inside the second group
      {"YWJjZG", 10, 3, "abc", -1},
      {"", 10, 0, "", -1},
      {",YWJj", 10, 0, "", -1},
      {"YWJjZGVmZ2hp,", 7, 7, "abcdefg", 12},
      {"YWJj*WJj", 10, 3, "abc", 4},      // ends at a character outside the alphabet
      {"YWJjY*Jj", 10, 3, "abc", -1},     // ... inside a group
      {"YWJj=WJj", 10, 3, "abc", -1},
      {"YWJjZGVmZ2g=,", 10, 8, "abcdefgh", 12},
  };
  for (const DecodeCase& c : cases) {
    unsigned char output[16] = {};
    const char* position = c.text;
    EXPECT_EQ(gti_base64_decode(&position, output, c.capacity), c.result) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output), c.result), c.bytes) << c.text;
    if (c.advance < 0) {
      EXPECT_EQ(position, nullptr) << c.text;
    } else {
      EXPECT_EQ(position, c.text + c.advance) << c.text;
    }
  }
}

TEST(Crc32Test, CheckValueAndZlibAgree) {
  const auto* check = reinterpret_cast<const unsigned char*>("123456789");
  EXPECT_EQ(KALVEX_compute_crc32(check, 9), 0xCBF43926u);
  unsigned char bytes[4];
  gti_com_compute_crc32(check, 9, bytes);
  // The bytes come out least significant first: 0xCBF43926 is stored as 26 39 F4 CB.
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x26, 0x39, 0xF4, 0xCB}));
  EXPECT_EQ(KALVEX_compute_crc32(check, 0), 0u);

  std::mt19937 random(3);
  for (std::uint32_t length : {1u, 7u, 255u, 4096u, 100001u}) {
    Bytes data(length);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    EXPECT_EQ(KALVEX_compute_crc32(data.data(), length), crc32(0, data.data(), length)) << length;
  }
}

// The CRC as GTI defines it, one bit at a time: the oracle for a routine that takes several
// bytes at once, at every tail length and every start alignment.
std::uint32_t BitwiseCrc32(const unsigned char* data, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // Bits leave at the low end, and the reflected polynomial is applied when the bit shifted out
    // was 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  // With no data the initial all-ones value is inverted to 0, matching the zero-length check
  // above.
  return ~crc;
}

TEST(Crc32Test, EveryLengthAndAlignmentAgreesWithTheBitwiseDefinition) {
  std::mt19937 random(5);
  // The 16 spare bytes leave room for the longest read: offset 15 plus 4096 bytes ends at 4111 of
  // 4112.
  Bytes data(4096 + 16);
  for (auto& b : data) b = static_cast<unsigned char>(random());
  for (std::uint32_t offset = 0; offset < 16; ++offset) {
    for (std::uint32_t length : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 100u,
                                 255u, 256u, 1000u, 4095u, 4096u}) {
      const unsigned char* start = data.data() + offset;
      EXPECT_EQ(KALVEX_compute_crc32(start, length), BitwiseCrc32(start, length))
          << "offset " << offset << " length " << length;
    }
  }
}

// Upper-casing also shifts characters beyond z: "{" (0x7B) becomes "[" (0x5B), and 0x7F becomes
// 0x5F. Lower-casing leaves the brackets alone, so the two are not inverses. Bytes from 0x80 up
// stay as they are in both directions.
TEST(CaseTest, UpperAndLowerAsTheLibraryDefinesThem) {
  struct Case {
    int upper;
    const char* in;
    const char* out;
  } const cases[] = {
      {1, "com{1}", "COM[1]"},
      {0, "COM1", "com1"},
      {1, "baud=115200\x7f\xe4", "BAUD=115200\x5f\xe4"},
      {0, "[AZ]\xc4", "[az]\xc4"},
  };
  for (const Case& c : cases) {
    char out[32];
    char* end = kalvex_str_to_upperlower(c.upper, out, c.in);
    EXPECT_STREQ(out, c.out);
    // The returned pointer stands on the terminating zero, so a caller can append there.
    EXPECT_EQ(end, out + std::strlen(c.out));
  }
  char out[4] = "xyz";
  EXPECT_EQ(gti_str_to_upperlower(1, out, ""), out);
  EXPECT_STREQ(out, "");
}

}  // namespace
