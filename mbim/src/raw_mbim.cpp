/*
 * Builds a command message as a flat byte vector and takes the status and information buffer out
 * of a reply. Both directions share the 48-byte header size and the little-endian helpers, which
 * do no bounds checks, so the public functions check sizes first. A separate table turns the
 * reply's status into an HRESULT.
 */
#include "mbim/src/raw_mbim.h"

#include <algorithm>

namespace tarnwell {
namespace {

// Lowest byte first on any host: 0x01020304 is stored as 04 03 02 01. Four bytes must exist from
// `offset` on.
void PutU32(std::vector<BYTE>& out, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

std::uint32_t GetU32(std::span<const BYTE> in, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[offset + i]) << (8 * i);
  return value;
}

}  // namespace

std::optional<std::vector<BYTE>> BuildCommandMessage(std::uint32_t transactionId, const GuidBytes& service,
                                                     std::uint32_t cid, bool isSet, std::span<const BYTE> data) {
  if (data.size() > kMbimMaxData) return std::nullopt;
  std::vector<BYTE> message(kMbimHeaderBytes + data.size());
  PutU32(message, 0, 3);  // COMMAND_MSG
  // The length covers the header too: 16 data bytes give 64 here and 16 at offset 44.
  PutU32(message, 4, static_cast<std::uint32_t>(message.size()));
  PutU32(message, 8, transactionId);
  PutU32(message, 12, 1);  // TotalFragments
  PutU32(message, 16, 0);  // CurrentFragment
  // The 16 bytes fill offsets 20 to 35 unchanged, so the caller must supply them in message order.
  std::copy(service.begin(), service.end(), message.begin() + 20);
  PutU32(message, 36, cid);
  PutU32(message, 40, isSet ? 1 : 0);
  PutU32(message, 44, static_cast<std::uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), message.begin() + kMbimHeaderBytes);
  return message;
}

std::optional<CommandDoneReply> ReadCommandDone(std::span<const BYTE> reply) {
  if (reply.size() < kMbimHeaderBytes) return std::nullopt;
  const std::uint32_t length = GetU32(reply, 44);
  // The subtraction cannot wrap after the size check above. A 60-byte reply may declare up to 12
  // information bytes; 13 gives null.
  if (length > reply.size() - kMbimHeaderBytes) return std::nullopt;
  // The information is a view into `reply`, whose bytes must outlive the result.
  return CommandDoneReply{GetU32(reply, 40), reply.subspan(kMbimHeaderBytes, length)};
}

HRESULT MbimStatusToHResult(std::uint32_t status) {
  struct Entry {
    std::uint32_t status;
    std::uint32_t result;
  };
  static constexpr Entry kTable[] = {
      {0, 0},           {3, 0x8054820Au},   {4, 0x80548202u},   {5, 0x80548210u},   {6, 0x80548211u},
      {7, 0x8054820Du}, {9, 0x80070032u},   {11, 0x80548203u},  {12, 0x80548206u},  {13, 0x80548205u},
      {15, 0x8054820Bu}, {16, 0x80548201u}, {17, 0x80548209u},  {18, 0x80548204u},  {20, 0x80548208u},
      {29, 0x80548224u}, {100, 0x80548226u}, {101, 0x80548225u}, {102, 0x80548223u}, {103, 0x80548220u},
      {104, 0x80548227u},
  };
  for (const Entry& entry : kTable) {
    if (entry.status == status) return static_cast<HRESULT>(entry.result);
  }
  // Any status not in the table ends here, for example 2.
  return static_cast<HRESULT>(0x80548212u);
}

}  // namespace tarnwell
