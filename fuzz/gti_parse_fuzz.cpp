// GTI replies come from the modem: the parser must stay inside the caller's output whatever the
// text. The first byte picks a format (with the output size it fills exactly); the rest is the
// reply. Outputs are heap blocks of exactly that size, so a byte too many is caught.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gti/gti_parse.h"

namespace {

struct Target {
  const char* format;
  std::size_t outputBytes;
};

const Target kTargets[] = {
    {"%qu[10]", 10}, {"%hu[2][3]", 12}, {"%u %u", 8},      {"..%qu %qu~7 %qu", 3}, {"%s[8]", 8},
    {"%qu[4]", 4},   {".G[3]{%qu}", 3}, {".na%qu%u", 5},   {"%qu[2] %qu[#]", 4},   {"%c", 1},
    {"%d", 4},       {"%lu", 4},        {".al%qu %u", 8},  {".+2%qu", 3},          {"%s[1]", 1},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Target& target = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
  const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<unsigned char> output(target.outputBytes);
  gti_slookup("ch_mode", target.format, reply.c_str(), output.data());
  return 0;
}
