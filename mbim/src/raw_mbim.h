// The raw MBIM path of systems without device services: a COMMAND_MSG built by the library
// and the COMMAND_DONE read back, both pure (no I/O).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "mbim/src/guid_text.h"
#include "platform/types.h"

namespace tarnwell {

inline constexpr std::size_t kMbimHeaderBytes = 48;
// The message is built in a buffer of this size, so its data is at most 4040 bytes.
inline constexpr std::size_t kMbimBuildBytes = 4088;
inline constexpr std::size_t kMbimMaxData = kMbimBuildBytes - kMbimHeaderBytes;

// MessageType 3, length 48 + data, the transaction id, one fragment, the service's 16 bytes,
// the CID, 0 query / 1 set, the data length and the data. Null when the data does not fit.
std::optional<std::vector<BYTE>> BuildCommandMessage(std::uint32_t transactionId, const GuidBytes& service,
                                                     std::uint32_t cid, bool isSet, std::span<const BYTE> data);

struct CommandDoneReply {
  std::uint32_t status = 0;
  std::span<const BYTE> information;
};

// Status and information buffer of a COMMAND_DONE reply; null unless the reply holds the
// 48-byte header and the whole information buffer it declares.
std::optional<CommandDoneReply> ReadCommandDone(std::span<const BYTE> reply);

// The platform's Mobile Broadband code for an MBIM status.
HRESULT MbimStatusToHResult(std::uint32_t status);

}  // namespace tarnwell
