#include "ring/xrbufmng.h"

#include <array>
#include <cstring>

#include "segment/kalvex_common.h"

namespace {

constexpr std::uint16_t kBeingWritten = 0xFFFF;
constexpr std::uint32_t kHandlerSlots = 16;

struct RecordHeader {
  std::uint16_t len;
  std::uint16_t words;  // header plus payload; 0: the next record is at index 0
};
static_assert(sizeof(RecordHeader) == 4);

std::array<XrbufOverflowHandler, kHandlerSlots>& Handlers() {
  static std::array<XrbufOverflowHandler, kHandlerSlots> handlers{};
  return handlers;
}

std::uint32_t* Words(const xrbufmng_type* ring) {
  return static_cast<std::uint32_t*>(kalvex_pool_pointer(ring->buf_offset, std::uint64_t{ring->size_words} * 4));
}

// The record lies in the section, which other processes write: its buffer must lie in the pool
// and its indices inside the buffer before any of them is followed.
bool Usable(const xrbufmng_type* ring) {
  const std::uint32_t size = ring->size_words;
  return Words(ring) != nullptr && size >= 2 && ring->read_idx < size && ring->write_idx < size &&
         ring->last_idx < size && (ring->lock_idx == -1 || (ring->lock_idx >= 0 && static_cast<std::uint32_t>(ring->lock_idx) < size));
}

RecordHeader& HeaderAt(const xrbufmng_type* ring, std::uint32_t index) {
  return *reinterpret_cast<RecordHeader*>(Words(ring) + index);
}

void* PayloadAt(const xrbufmng_type* ring, std::uint32_t index) { return Words(ring) + index + 1; }

// A chain that would lead out of the buffer wraps to its start instead.
std::uint32_t NextIndex(const xrbufmng_type* ring, std::uint32_t index) {
  const std::uint16_t words = HeaderAt(ring, index).words;
  return words == 0 || index + words >= ring->size_words ? 0 : index + words;
}

void Reset(xrbufmng_type* ring) {
  ring->read_idx = ring->write_idx = ring->last_idx = 0;
  ring->lock_idx = -1;
  if (Words(ring) != nullptr) HeaderAt(ring, 0) = {0, 0};
}

bool IsEmpty(const xrbufmng_type* ring) { return ring->write_idx == ring->last_idx; }

// Moves read_idx past one record; when it was the newest, last_idx follows (the ring is empty).
void ReleaseOldest(xrbufmng_type* ring) {
  const bool newest = ring->read_idx == ring->last_idx;
  ring->read_idx = NextIndex(ring, ring->read_idx);
  if (newest) ring->last_idx = ring->read_idx;
}

}  // namespace

bool xrbufmng_register_overflow_handler(std::uint32_t id, XrbufOverflowHandler handler) {
  if (id == 0 || id >= kHandlerSlots) return false;
  Handlers()[id] = handler;
  return true;
}

void xrbufmng_init(xrbufmng_type* ring, void* buffer, std::uint32_t bytes, std::uint32_t handlerId) {
  const auto address = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uint32_t alignment = static_cast<std::uint32_t>((4 - address % 4) % 4);
  ring->size_words = (bytes - alignment) / 4;
  ring->overflow_cb = handlerId;
  ring->buf_offset = kalvex_pool_offset(static_cast<char*>(buffer) + alignment);
  Reset(ring);
}

void xrbmng_reset_buffer(xrbufmng_type* ring) { Reset(ring); }

int xrbmng_free(xrbufmng_type* ring, std::uint32_t start, std::uint32_t need, std::uint32_t flags) {
  if (!Usable(ring)) return 0;
  std::uint32_t room = ring->read_idx > start ? ring->read_idx - start : 0;
  if ((flags & XRBUF_NO_DROP) != 0) return room >= need ? 1 : 0;
  while (room < need) {
    const RecordHeader header = HeaderAt(ring, ring->read_idx);
    if (header.len == kBeingWritten) return 0;
    if (ring->lock_idx == static_cast<std::int32_t>(ring->read_idx)) {
      if ((flags & XRBUF_DROP_LOCKED) == 0) return 0;
      ring->lock_idx = -1;
    }
    if (ring->overflow_cb != 0 && ring->overflow_cb < kHandlerSlots) {
      const XrbufOverflowHandler handler = Handlers()[ring->overflow_cb];
      if (handler != nullptr && handler(PayloadAt(ring, ring->read_idx), ring) != 0) return 0;
    }
    if (ring->read_idx == ring->last_idx) {
      Reset(ring);
      room = ring->size_words;
    } else if (header.words != 0 && ring->read_idx + header.words < ring->size_words) {
      room += header.words;
      ring->read_idx += header.words;
    } else {
      room += ring->size_words - ring->read_idx;
      ring->read_idx = 0;
      if (room > need) return 1;
      ring->write_idx = 0;
      HeaderAt(ring, ring->last_idx).words = 0;
      room = 0;
    }
  }
  return 1;
}

void* xrbufmng_write_begin(xrbufmng_type* ring, std::uint32_t length, std::uint32_t flags) {
  const std::uint32_t words = (length + 7) / 4;
  if (!Usable(ring) || words >= ring->size_words) return nullptr;
  std::uint32_t at = 0;
  if (ring->write_idx > ring->read_idx) {
    if (ring->write_idx + words < ring->size_words) {
      at = ring->write_idx;
    } else {
      if (xrbmng_free(ring, 0, words, flags) == 0) return nullptr;
      ring->write_idx = 0;
      HeaderAt(ring, ring->last_idx).words = 0;  // the chain wraps after the newest record
      at = 0;
    }
  } else if (ring->read_idx - ring->write_idx > words) {
    at = ring->write_idx;
  } else if (IsEmpty(ring)) {
    if (ring->write_idx + words < ring->size_words) {
      at = ring->write_idx;
    } else {
      Reset(ring);
      at = 0;
    }
  } else {
    if ((flags & XRBUF_NO_DROP) != 0) return nullptr;
    if (xrbmng_free(ring, ring->write_idx, words, flags) == 0) return nullptr;
    at = ring->write_idx;
  }
  HeaderAt(ring, at) = {kBeingWritten, static_cast<std::uint16_t>(words)};
  ring->last_idx = at;
  ring->write_idx = at + words;
  if (ring->write_idx != ring->read_idx) HeaderAt(ring, ring->write_idx).len = kBeingWritten;
  return PayloadAt(ring, at);
}

void xrbufmng_write_end(void* payload, std::uint32_t length) {
  reinterpret_cast<RecordHeader*>(static_cast<char*>(payload) - sizeof(RecordHeader))->len =
      static_cast<std::uint16_t>(length);
}

int xrbufmng_write(xrbufmng_type* ring, const void* source, std::uint32_t length, std::uint32_t flags) {
  void* payload = xrbufmng_write_begin(ring, length, flags);
  if (payload == nullptr) return 0;
  std::memcpy(payload, source, length);
  xrbufmng_write_end(payload, length);
  return 1;
}

void* xrbufmng_read_xbuf(xrbufmng_type* ring, std::uint32_t* length, void* previous, std::uint32_t flags) {
  if (!Usable(ring)) return nullptr;
  if (IsEmpty(ring)) {
    ring->lock_idx = -1;
    return nullptr;
  }
  const bool validPrevious = previous != nullptr && ring->lock_idx >= 0 &&
                             previous == PayloadAt(ring, static_cast<std::uint32_t>(ring->lock_idx));
  bool searching = true;
  std::uint32_t index = ring->read_idx;
  if (validPrevious) {
    const auto locked = static_cast<std::uint32_t>(ring->lock_idx);
    if (locked == ring->last_idx) {
      searching = false;
    } else {
      index = NextIndex(ring, locked);
    }
  }
  // A full ring has write_idx == read_idx: the record at read_idx is still the first one.
  bool atStart = !validPrevious;
  std::int32_t found = -1;
  // A broken chain never reaches write_idx: no walk takes more steps than the buffer has words.
  for (std::uint32_t steps = 0; searching && steps < ring->size_words; ++steps) {
    if (index == ring->write_idx && !(atStart && index == ring->read_idx)) break;
    atStart = false;
    if (HeaderAt(ring, index).len != kBeingWritten) {
      found = static_cast<std::int32_t>(index);
      break;
    }
    if (index == ring->last_idx) break;
    index = NextIndex(ring, index);
  }

  if ((flags & XRBUF_PEEK) == 0) {
    for (std::uint32_t steps = 0; steps < ring->size_words && !IsEmpty(ring) &&
                                  static_cast<std::int32_t>(ring->read_idx) != found &&
                                  HeaderAt(ring, ring->read_idx).len != kBeingWritten;
         ++steps) {
      ReleaseOldest(ring);
    }
  }
  ring->lock_idx = found;
  if (found < 0) return nullptr;
  // A length that runs past the buffer's end is cut there.
  const std::uint32_t room = (ring->size_words - static_cast<std::uint32_t>(found) - 1) * 4;
  const std::uint32_t stated = HeaderAt(ring, static_cast<std::uint32_t>(found)).len;
  if (length != nullptr) *length = stated < room ? stated : room;
  return PayloadAt(ring, static_cast<std::uint32_t>(found));
}

void xrbufmng_reset_read_lock(xrbufmng_type* ring) { ring->lock_idx = -1; }

void xrbufmng_take_back_unfinished(xrbufmng_type* ring) {
  if (!Usable(ring) || IsEmpty(ring)) return;
  const std::uint32_t newest = ring->last_idx;
  if (HeaderAt(ring, newest).len != kBeingWritten) return;
  if (newest == ring->read_idx) {  // the only record
    ring->write_idx = newest;
    return;
  }
  // The record before it is found by walking the chain from the oldest; it becomes the newest
  // again, and the next write starts where the unfinished one did (after a wrap that is index 0,
  // with the wrap mark on the record before it still in place).
  std::uint32_t index = ring->read_idx;
  for (std::uint32_t steps = 0; steps < ring->size_words; ++steps) {
    const std::uint32_t next = NextIndex(ring, index);
    if (next == newest) {
      ring->last_idx = index;
      ring->write_idx = newest;
      return;
    }
    if (index == newest) return;
    index = next;
  }
}
