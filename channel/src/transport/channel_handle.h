// The channel handle: session, transaction, sub-command count, unsolicited-ring bit, priority,
// mode and channel packed in one 32-bit word.
#pragma once

#include <cstdint>

namespace kalvex {

// Command ids and socket ids share the 11-bit transaction field, which holds up to 2047, and the
// two ranges must not overlap.
constexpr std::uint32_t kMaxCommandTid = 1790;
constexpr std::uint32_t kFirstSocketId = 1791;
constexpr std::uint32_t kLastSocketId = 1800;
constexpr std::uint32_t kNoWaitingChannel = 10;

enum ChannelMode : std::uint32_t { kModeNormal = 0, kModePipeProg = 1, kModePipe = 2 };
enum TxPriority : std::uint32_t { kPrioNormal = 0, kPrioLow = 1, kPrioHigh = 2 };
enum ChannelState : std::uint32_t { kStateIdle = 1, kStateWaiting = 4, kStateData = 8, kStateFinal = 16 };
enum Verdict : std::uint32_t { kUnsolicited = 0, kResponseData = 1, kFinalOk = 2, kFinalError = 3 };

// From the lowest bit up: session 4 bits, transaction 11, sub-count 8, unsolicited 1, priority 2,
// mode 2, channel 4. For example 0x30000012 is channel 3, session 2, transaction 1.
inline std::uint32_t HandleSession(std::uint32_t h) { return h & 0xF; }
inline std::uint32_t HandleTid(std::uint32_t h) { return (h >> 4) & 0x7FF; }
inline std::uint32_t HandleSubCount(std::uint32_t h) { return (h >> 15) & 0xFF; }
inline bool HandleUnsolicited(std::uint32_t h) { return ((h >> 23) & 1) != 0; }
inline std::uint32_t HandlePriority(std::uint32_t h) { return (h >> 24) & 3; }
inline std::uint32_t HandleMode(std::uint32_t h) { return (h >> 26) & 3; }
inline std::uint32_t HandleChannel(std::uint32_t h) { return (h >> 28) & 0xF; }

// The With functions return a changed copy. They clear the field first and mask the new value, so
// an oversized one wraps instead of spilling into its neighbours: a sub-count of 256 becomes 0.
inline std::uint32_t WithTid(std::uint32_t h, std::uint32_t tid) { return (h & ~(0x7FFu << 4)) | ((tid & 0x7FF) << 4); }
inline std::uint32_t WithSubCount(std::uint32_t h, std::uint32_t n) { return (h & ~(0xFFu << 15)) | ((n & 0xFF) << 15); }
inline std::uint32_t WithPriority(std::uint32_t h, std::uint32_t p) { return (h & ~(3u << 24)) | ((p & 3) << 24); }
inline std::uint32_t WithMode(std::uint32_t h, std::uint32_t m) { return (h & ~(3u << 26)) | ((m & 3) << 26); }
// Nothing is masked here: a session above 15 would run into the transaction bits. All other fields
// start at 0.
inline std::uint32_t MakeChannelHandle(std::uint32_t channel, std::uint32_t session) { return channel << 28 | session; }

inline bool IsSocketId(std::uint32_t tid) { return tid >= kFirstSocketId && tid <= kLastSocketId; }
// Transaction ids after 1790 continue with 1; the socket ids are never given to commands.
inline std::uint32_t NextTid(std::uint32_t tid) { return tid >= kMaxCommandTid ? 1 : tid + 1; }

}  // namespace kalvex
