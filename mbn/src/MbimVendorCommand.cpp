/*
 * Builds fixed-size MBIM command messages from a small table and judges the raw replies. Numbers
 * pass through PutU32 and GetU32, which fix little-endian order on any host, while service ids
 * travel as 16 bytes in written order. The command and the reply check use the same id conversion,
 * so the two compare byte for byte.
 */
#include "MbimVendorCommand.h"

#include "CMBNDeviceServicesMgr.h"

namespace Korvo::Ostrand {
namespace {

// The row order is the index callers pass. In MBIM a commandType of 0 is a query and 1 a set.
constexpr VendorCommand kCommands[kVendorCommandCount] = {
    {0, 0, kFirmwareServiceId},
    {1, 1, kFirmwareServiceId},
    {1, 1, kTraceServiceId},
};

constexpr std::uint32_t kCommandMsg = 3;
// A reply's type is the command's type with the top bit set: 3 becomes 0x80000003.
constexpr std::uint32_t kCommandDone = 0x80000003;

void PutU32(mbn::Bytes& buffer, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) buffer[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

std::uint32_t GetU32(const mbn::Bytes& buffer, std::size_t offset) {
  std::uint32_t value = 0;
  // The cast comes before the shift, because a BYTE would be promoted to int and a high byte
  // shifted by 24 would reach the sign bit.
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(buffer[offset + i]) << (8 * i);
  return value;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// Makes no range check: the index must be 0 to 2.
const VendorCommand& VendorCommandAt(int index) { return kCommands[index]; }

std::optional<std::array<BYTE, 16>> ServiceIdBytes(const std::u16string& serviceId) {
  // Skip the brace, take the 36 characters after it and drop the dashes.
  if (serviceId.size() < 37) return std::nullopt;
  std::u16string digits;
  for (char16_t c : serviceId.substr(1, 36)) {
    if (c != u'-') digits.push_back(c);
  }
  // 36 characters less four dashes leave 32 digits. Only the count is checked, not where the
  // dashes stand.
  if (digits.size() != 32) return std::nullopt;
  std::array<BYTE, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(digits[2 * i]);
    const int low = HexDigit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "0E" gives 0 * 16 + 14 = 0x0E. An id starting "{0ED374CB-" thus starts 0E D3 74 CB, without
    // the byte swap of a GUID held in memory on a little-endian host.
    bytes[i] = static_cast<BYTE>(high * 16 + low);
  }
  return bytes;
}

std::optional<mbn::Bytes> BuildVendorCommand(int index) {
  if (index < 0 || index > 1) return std::nullopt;
  const VendorCommand& command = kCommands[index];
  const auto service = ServiceIdBytes(command.serviceId);
  if (!service) return std::nullopt;
  mbn::Bytes message(kMbimMessageBufferBytes, 0);
  PutU32(message, 0, kCommandMsg);
  // The length counts the whole message, header included: 48 is stored as 30 00 00 00.
  PutU32(message, 4, kMbimCommandBytes);
  PutU32(message, 8, 0);   // transaction id: the platform numbers the transactions
  PutU32(message, 12, 1);  // total fragments
  PutU32(message, 16, 0);  // current fragment
  // Fills offsets 20 to 35, so the command id follows at 36.
  std::copy(service->begin(), service->end(), message.begin() + 20);
  PutU32(message, 36, command.cid);
  PutU32(message, 40, command.commandType);
  PutU32(message, 44, 0);  // no information buffer
  message.resize(kMbimCommandBytes);
  return message;
}

ReplyVerdict ExamineFirmwareServiceReply(const mbn::Bytes& reply) {
  // Has to come first: the reads below reach offset 47 and do not check the size themselves.
  if (reply.size() > kMbimMessageBufferBytes || reply.size() < kMbimCommandBytes) return ReplyVerdict::kBadSize;
  // Offset 40 holds the status in a reply, where a command has its type. A reply that fails both
  // this and the next check is reported as kFailedStatus.
  if (GetU32(reply, 40) != 0) return ReplyVerdict::kFailedStatus;
  if (GetU32(reply, 0) != kCommandDone) return ReplyVerdict::kWrongType;
  const auto firmware = ServiceIdBytes(kFirmwareServiceId);
  if (!firmware || !std::equal(firmware->begin(), firmware->end(), reply.begin() + 20)) {
    return ReplyVerdict::kWrongService;
  }
  if (GetU32(reply, 44) > kMaxInformationBufferBytes) return ReplyVerdict::kBufferTooLarge;
  return ReplyVerdict::kIdentified;
}

}  // namespace Korvo::Ostrand
