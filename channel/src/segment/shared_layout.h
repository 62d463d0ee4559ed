// The shared section: a fixed reserved segment (client registration, physical and transport
// sessions with their channels) followed by the memory pool. Every record keeps the offsets and
// sizes the other processes rely on. Where a word would hold an address it holds an offset from
// the pool start; where it would hold an OS object it holds a Zul object of this layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zul/zul_types.h"

namespace kalvex {

constexpr std::uint16_t LEAST_COMPATIBLE_KALVEX_VERSION = 417;
constexpr std::uint32_t kPoolSize = 0xA00000;
// Asserted below to equal sizeof(shared_segment). It is a multiple of 8, so the rounding in
// ZulOsMemCreateSMPool leaves it unchanged and kPoolStartOffset matches the real first block.
constexpr std::uint32_t kSegmentSize = 43968;
// This count and the next three size arrays inside the records; changing one shifts the offsets
// behind it and fails the asserts below.
constexpr std::uint32_t kSessions = 10;
constexpr std::uint32_t kChannels = 10;
constexpr std::uint32_t kSocketsPerChannel = 10;
constexpr std::uint32_t kTxPriorities = 3;

constexpr std::uint32_t PHY_RX_DATA_BUFFER_SIZE = 65535;
constexpr std::uint32_t SESSION_RX_THREAD_STACKSIZE = 5120;
constexpr std::uint32_t SESSION_TX_THREAD_STACKSIZE = 5120;
constexpr std::uint32_t SESSION_TX_BUFFER_SIZE = 10240;
constexpr std::uint32_t CHANNEL_RXBUFFER_SIZE = 10240;

// Pool-relative offsets: 0 means "none" (no block's data starts at the pool start).
using PoolOffset = std::uint32_t;

// Serves as the receive ring of a channel and, once per priority, as the transmit rings of a
// session. Buffers are given as pool offsets because each process may map the section at a
// different address.
struct xrbufmng_type {
  std::uint32_t read_idx;
  std::uint32_t write_idx;
  std::uint32_t last_idx;
  std::int32_t lock_idx;
  std::uint32_t size_words;
  // An id and not a function pointer, since a code address means something in one process only.
  std::uint32_t overflow_cb;  // id of a registered overflow handler (ring.h), 0 = none
  PoolOffset buf_offset;
  PoolOffset mem_offset;
  std::uint32_t owner_id;
  char semaname[28];
  ZulOsSem sema;
  char eventname[28];
  ZulOsEvent event;
};

// Four 16-bit and byte groups fill the first 8 bytes and four 32-bit fields the other 16, so the
// 24 bytes contain no hidden padding.
struct socket_record {
  std::uint16_t up_seq;
  std::uint16_t down_seq;
  std::uint16_t socket_id;
  std::uint8_t base64;
  std::uint8_t flags;
  std::uint32_t partial_len;
  PoolOffset rx_ring;
  PoolOffset name;
  PoolOffset peer_name;
};

// The sockets begin at 144, and ten of 24 bytes each end the record at 384.
struct channel_record {
  std::uint32_t in_flight;
  std::uint8_t mux;
  // Spelled-out padding: together with `mux` it fills one word, which puts ch_mode at offset 8.
  std::uint8_t reserved_mux[3];
  std::uint32_t ch_mode;
  std::uint32_t state;
  xrbufmng_type rx_rbufmng;
  std::uint32_t timeout;
  std::uint32_t partial_len;
  std::uint16_t partial_tid;
  std::uint16_t tid_counter;
  PoolOffset unsol_ring;
  std::uint32_t unsol_partial_len;
  std::uint16_t unsol_partial_tid;
  std::uint16_t reserved_unsol;
  socket_record sockets[kSocketsPerChannel];
};

// The channels take 8 + 10 * 384 = 3,848 bytes, where the transmit rings start; three of 104 bytes
// then lead to waiting_channel at 4,160.
struct tp_session_record {
  std::uint32_t initialised;
  std::uint32_t channel_mask;
  channel_record channels[kChannels];
  xrbufmng_type tx_rbufmng[kTxPriorities];
  std::uint8_t waiting_channel;
  std::uint8_t reserved_waiting[3];
  ZulOsCriticalSection csec;
  ZulOsEvent rx_tx_sync;
  PoolOffset tx_thread_stack;
  ZulOsThread tx_thread;
  std::uint32_t stop;
};

struct ph_session_record {
  std::uint32_t attach_mask;
  std::uint32_t owner;
  std::int32_t session_index;
  std::uint32_t in_use;
  // 16 + 30 puts `transport` at 46, and the reserved byte after it brings `stop` to the word
  // boundary at 48.
  char name[30];
  std::uint8_t transport;
  std::uint8_t reserved_transport;
  std::uint32_t stop;
  PoolOffset rx_buffer;
  ZulOsThread rx_thread;
  PoolOffset rx_thread_stack;
  std::uint32_t baud_rate;
};

// The physical sessions end at 8 + 10 * 128 = 1,288 and the transport sessions at 1,288 + 10 *
// 4,268 = 43,968. Pool creation zeroes the segment of a new section, so these fields start at 0.
struct shared_segment {
  std::uint16_t least_compatible_version;
  std::uint16_t reserved;
  std::uint32_t clients;
  ph_session_record phSessions[kSessions];
  tp_session_record tp_session[kSessions];
};

// The start of the section, before the reserved segment.
struct section_header {
  // Pool-relative offset of a block header. Here 0 names the first block, unlike a PoolOffset,
  // where it means none.
  std::uint32_t first_free_hint;
  std::uint32_t reserved;
};

struct MemBlock {
  // Counts the data without this header, so the next header lies 8 + size bytes further on.
  std::uint32_t size;
  // 1 while allocated, 0 while free.
  std::uint8_t used;
  std::uint8_t m_magic[3];
};

// The processes agree on these bytes by layout alone, so a changed size or order has to stop the
// build here before one process misreads another's records.
static_assert(sizeof(xrbufmng_type) == 104);
static_assert(offsetof(xrbufmng_type, semaname) == 36);
static_assert(offsetof(xrbufmng_type, sema) == 64);
static_assert(offsetof(xrbufmng_type, eventname) == 68);
static_assert(offsetof(xrbufmng_type, event) == 96);
static_assert(sizeof(socket_record) == 24);
static_assert(sizeof(channel_record) == 384);
static_assert(offsetof(channel_record, mux) == 4);
static_assert(offsetof(channel_record, rx_rbufmng) == 16);
static_assert(offsetof(channel_record, timeout) == 120);
static_assert(offsetof(channel_record, partial_tid) == 128);
static_assert(offsetof(channel_record, tid_counter) == 130);
static_assert(offsetof(channel_record, unsol_ring) == 132);
static_assert(offsetof(channel_record, unsol_partial_tid) == 140);
static_assert(offsetof(channel_record, sockets) == 144);
static_assert(sizeof(tp_session_record) == 4268);
static_assert(offsetof(tp_session_record, channels) == 8);
static_assert(offsetof(tp_session_record, tx_rbufmng) == 3848);
static_assert(offsetof(tp_session_record, waiting_channel) == 4160);
static_assert(offsetof(tp_session_record, csec) == 4164);
static_assert(offsetof(tp_session_record, rx_tx_sync) == 4188);
static_assert(offsetof(tp_session_record, tx_thread_stack) == 4196);
static_assert(offsetof(tp_session_record, tx_thread) == 4200);
static_assert(offsetof(tp_session_record, stop) == 4264);
static_assert(sizeof(ph_session_record) == 128);
static_assert(offsetof(ph_session_record, name) == 16);
static_assert(offsetof(ph_session_record, transport) == 46);
static_assert(offsetof(ph_session_record, stop) == 48);
static_assert(offsetof(ph_session_record, rx_buffer) == 52);
static_assert(offsetof(ph_session_record, rx_thread) == 56);
static_assert(offsetof(ph_session_record, rx_thread_stack) == 120);
static_assert(offsetof(ph_session_record, baud_rate) == 124);
static_assert(offsetof(shared_segment, clients) == 4);
static_assert(offsetof(shared_segment, phSessions) == 8);
static_assert(offsetof(shared_segment, tp_session) == 1288);
static_assert(sizeof(shared_segment) == kSegmentSize);
static_assert(sizeof(MemBlock) == 8);
static_assert(sizeof(section_header) == 8);

// Where things lie in the section.
constexpr std::size_t kSegmentOffset = sizeof(section_header);                          // 8
// The same sum by which pool creation places the first block header.
constexpr std::size_t kPoolStartOffset = kSegmentOffset + kSegmentSize;                 // 43,976
// The section header is not added because the pool's share pays for it: 10,529,728 - 43,976 leaves
// 10,485,752 bytes for blocks, eight less than kPoolSize.
constexpr std::size_t kSectionSize = kPoolSize + kSegmentSize;                          // 10,529,728
static_assert(kPoolStartOffset == 43976);
static_assert(kSectionSize == 10529728);

}  // namespace kalvex
