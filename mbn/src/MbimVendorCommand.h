// The raw MBIM messages of the Windows 7 path: the firmware service's commands as
// MBIM_COMMAND_MSG, and the checks a MBIM_COMMAND_DONE reply must pass to identify the modem.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/mbn/api/types.h"

namespace Korvo::Ostrand {

inline constexpr std::size_t kMbimMessageBufferBytes = 1072;
inline constexpr std::size_t kMbimCommandBytes = 48;
inline constexpr std::uint32_t kMaxInformationBufferBytes = 260;

struct VendorCommand {
  std::uint32_t cid;
  std::uint32_t commandType;
  const char16_t* serviceId;
};

// Index 0: query the firmware service; 1: its reboot; 2: the trace service's set (never sent).
inline constexpr int kVendorCommandCount = 3;
const VendorCommand& VendorCommandAt(int index);

// "{0ED374CB-...}": the 32 hex digits as 16 bytes in written order; nullopt when malformed.
std::optional<std::array<BYTE, 16>> ServiceIdBytes(const std::u16string& serviceId);

// The 48-byte command message of the index (0 or 1); nullopt for any other index.
std::optional<mbn::Bytes> BuildVendorCommand(int index);

enum class ReplyVerdict {
  kIdentified,       // the firmware service answered: the interface is the maker's modem
  kBadSize,          // shorter than 48 or longer than 1072 bytes
  kFailedStatus,     // a status other than 0
  kWrongType,        // not MBIM_COMMAND_DONE
  kWrongService,     // another service answered: the reply is dropped and asked for again
  kBufferTooLarge,   // an information buffer above 260 bytes
};

// The checks, in order, on a reply to the firmware-service query.
ReplyVerdict ExamineFirmwareServiceReply(const mbn::Bytes& reply);

}  // namespace Korvo::Ostrand
