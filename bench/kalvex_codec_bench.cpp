// The serial channel library's CRC-32 beside zlib's crc32, and its base64 encoder and decoder
// beside a plain table codec, over the same bytes. The input size comes from
// KALVEX_BENCH_BYTES (default 1 MiB, so brief runs stay brief; 67108864 for the 64 MB figure).
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "util/base64.h"
#include "util/crc32.h"

namespace {

// A character's position is its 6-bit value: 'A' is 0, 'a' is 26, '/' is 63. The encoder indexes
// this string directly and the decode table is derived from it, so the two can't drift apart.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::size_t InputBytes() {
  const char* text = std::getenv("KALVEX_BENCH_BYTES");
  // An unset variable, text that isn't a number, zero and negative values all end in the default
  // of 1,048,576 bytes.
  const long long value = text != nullptr ? std::atoll(text) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : std::size_t{1} << 20;
}

// Built on the first call and shared by all the benchmarks. Each of them calls it before its timed
// loop, so generating the bytes isn't measured.
const std::vector<unsigned char>& Input() {
  static const std::vector<unsigned char> input = [] {
    // The default of 1,048,576 is cut to 1,048,575 bytes, which is 349,525 groups of three.
    std::vector<unsigned char> bytes(InputBytes() / 3 * 3);  // whole groups: no padding in the way
    // The fixed seed gives the same bytes in every run, so results can be compared.
    std::mt19937 random(1);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
  }();
  return input;
}

// The reference: a plain codec over a 256-entry table, one group at a time, no checks.
constexpr std::array<unsigned char, 256> MakeReferenceTable() {
  std::array<unsigned char, 256> table{};
  // Bytes outside the alphabet keep the value 0, so the reference decoder reads them as 'A' and
  // reports nothing.
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  return table;
}

constexpr std::array<unsigned char, 256> kReferenceTable = MakeReferenceTable();

int ReferenceEncode(const unsigned char* in, std::size_t length, char* out) {
  int written = 0;
  // Takes whole groups only and would drop one or two leftover bytes; Input() makes sure there are
  // none.
  for (std::size_t i = 0; i + 2 < length; i += 3) {
    const unsigned bits = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
    // Sends out the 24 bits from the top, six at a time. The bytes 77, 97, 110 form 0x4D616E,
    // whose parts 19, 22, 5 and 46 give "TWFu".
    for (int shift = 18; shift >= 0; shift -= 6) out[written++] = kAlphabet[(bits >> shift) & 63];
  }
  return written;
}

int ReferenceDecode(const char* in, std::size_t length, unsigned char* out) {
  int written = 0;
  for (std::size_t i = 0; i + 3 < length; i += 4) {
    unsigned bits = 0;
    for (std::size_t k = 0; k < 4; ++k) bits = (bits << 6) | kReferenceTable[static_cast<unsigned char>(in[i + k])];
    // The casts keep the low eight bits, so no masks are needed: "TWFu" gives 0x4D616E again, and
    // from it 77, 97 and 110.
    out[written++] = static_cast<unsigned char>(bits >> 16);
    out[written++] = static_cast<unsigned char>(bits >> 8);
    out[written++] = static_cast<unsigned char>(bits);
  }
  return written;
}

void BM_KalvexCrc32(benchmark::State& state) {
  const auto& input = Input();
  for (auto _ : state) {
    benchmark::DoNotOptimize(KALVEX_compute_crc32(input.data(), static_cast<std::uint32_t>(input.size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& input = Input();
  for (auto _ : state) {
    // Zero is zlib's starting value for a new checksum.
    benchmark::DoNotOptimize(crc32(0, input.data(), static_cast<uInt>(input.size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_KalvexBase64Encode(benchmark::State& state) {
  const auto& input = Input();
  // Four characters for every three bytes, with four to spare: 1,398,104 for the default input.
  std::vector<char> out(input.size() / 3 * 4 + 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(KALVEX_base64_encode(input.data(), static_cast<int>(input.size()), out.data(),
                                                  static_cast<int>(out.size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_ReferenceBase64Encode(benchmark::State& state) {
  const auto& input = Input();
  std::vector<char> out(input.size() / 3 * 4 + 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReferenceEncode(input.data(), input.size(), out.data()));
    benchmark::ClobberMemory();  // the output counts as used
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Encoded by the reference codec, so both decoders read the same text and neither depends on the
// library's encoder. The "\r" follows the last group; the library's decoder is given no input
// length, and the reference run leaves that character out of the length it passes.
const std::string& EncodedText() {
  static const std::string text = [] {
    const auto& input = Input();
    std::string encoded(input.size() / 3 * 4, '\0');
    ReferenceEncode(input.data(), input.size(), encoded.data());
    return encoded + "\r";
  }();
  return text;
}

void BM_KalvexBase64Decode(benchmark::State& state) {
  const std::string& text = EncodedText();
  std::vector<unsigned char> out(Input().size());
  for (auto _ : state) {
    // Set anew in every iteration, because the decoder receives the pointer's address and can
    // change it. A null pointer afterwards counts as a failure, as does any count short of the
    // full output.
    const char* position = text.c_str();
    const int written = KALVEX_base64_decode(&position, out.data(), static_cast<int>(out.size()));
    if (position == nullptr || written != static_cast<int>(out.size())) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void BM_ReferenceBase64Decode(benchmark::State& state) {
  const std::string& text = EncodedText();
  std::vector<unsigned char> out(Input().size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReferenceDecode(text.data(), text.size() - 1, out.data()));
    benchmark::ClobberMemory();
  }
  // Counts decoded bytes, not characters of text, so the decode rates are on the same scale as the
  // encode rates.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

BENCHMARK(BM_KalvexCrc32)->UseRealTime();
BENCHMARK(BM_ZlibCrc32)->UseRealTime();
BENCHMARK(BM_KalvexBase64Encode)->UseRealTime();
BENCHMARK(BM_ReferenceBase64Encode)->UseRealTime();
BENCHMARK(BM_KalvexBase64Decode)->UseRealTime();
BENCHMARK(BM_ReferenceBase64Decode)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints the size after rounding to whole groups, which can be up to two bytes below the one
  // asked for.
  std::printf("input: %zu bytes\n", Input().size());
  reporter.PrintTimeRatio("CRC-32 beside zlib crc32", "BM_KalvexCrc32/real_time", "BM_ZlibCrc32/real_time");
  reporter.PrintTimeRatio("base64 encode beside a plain table codec", "BM_KalvexBase64Encode/real_time",
                          "BM_ReferenceBase64Encode/real_time");
  reporter.PrintTimeRatio("base64 decode beside a plain table codec", "BM_KalvexBase64Decode/real_time",
                          "BM_ReferenceBase64Decode/real_time");
  benchmark::Shutdown();
  return 0;
}
