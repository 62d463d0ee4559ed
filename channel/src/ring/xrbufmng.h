// Ring buffers of variable-length records in the shared pool. A record is reserved, filled in
// place and completed; readers take records in place and release them by reading on. Every
// operation on a ring runs between obtain_xrbuf_sema and release_xrbuf_sema; those named locks
// let any process use a ring that another process created, and pass to the next waiter when
// their holder dies.
#pragma once

#include <cstdint>

#include "segment/shared_layout.h"

using kalvex::xrbufmng_type;

constexpr std::uint32_t XRBUF_NO_DROP = 2;      // a full ring makes a write fail
constexpr std::uint32_t XRBUF_DROP_LOCKED = 4;  // the record handed to the reader may be dropped
constexpr std::uint32_t XRBUF_PEEK = 8;         // read without releasing anything

// Called for a record before it is dropped to make room; non-zero keeps it (the write fails).
using XrbufOverflowHandler = int (*)(void* payload, xrbufmng_type* ring);

// Handlers are named by a small id in the shared record, since their addresses differ between
// processes; each process registers the same ids for the same handlers. Ids 1..15.
bool xrbufmng_register_overflow_handler(std::uint32_t id, XrbufOverflowHandler handler);

// The buffer must lie in the pool. handlerId 0: no handler.
void xrbufmng_init(xrbufmng_type* ring, void* buffer, std::uint32_t bytes, std::uint32_t handlerId);
void xrbmng_reset_buffer(xrbufmng_type* ring);

// The payload address to fill, or null (record too large, or no room).
void* xrbufmng_write_begin(xrbufmng_type* ring, std::uint32_t length, std::uint32_t flags);
void xrbufmng_write_end(void* payload, std::uint32_t length);
int xrbufmng_write(xrbufmng_type* ring, const void* source, std::uint32_t length, std::uint32_t flags);

// The next record's payload, or null. Passing the payload of the previous read releases it.
void* xrbufmng_read_xbuf(xrbufmng_type* ring, std::uint32_t* length, void* previous, std::uint32_t flags);
void xrbufmng_reset_read_lock(xrbufmng_type* ring);
// Called with the lock that a process left when it died: the newest record, if that process
// reserved it and never completed it, is taken back, so readers are not held up behind it.
void xrbufmng_take_back_unfinished(xrbufmng_type* ring);

// 1 when `need` words are free before read_idx counting from `start`, dropping old records
// unless the flags forbid it; else 0.
int xrbmng_free(xrbufmng_type* ring, std::uint32_t start, std::uint32_t need, std::uint32_t flags);

// Locks of a ring: its named lock and auto-reset event.
int xrbufmng_init_locks(xrbufmng_type* ring, const char* semaName, const char* eventName);
int xrbufmng_delete_locks(xrbufmng_type* ring);
// Deletes a ring whatever process created it: the creator deletes its locks; any other process
// marks the ring deleted under its named lock (the creator ended, or its channel is closed on its
// behalf). 1 when the ring's buffer may be freed now, 0 when the ring was deleted already.
int xrbufmng_retire(xrbufmng_type* ring);
// The lock to pass to release_xrbuf_sema, or null (no lock; the ring was deleted).
ZulOsSem* obtain_xrbuf_sema(xrbufmng_type* ring);
void release_xrbuf_sema(xrbufmng_type* ring, ZulOsSem* lock);
void set_xrbuf_revent(xrbufmng_type* ring);
// 1 signalled, 0 time-out or failure; 0xFFFFFFFF waits without limit.
int wait_xrbuf_revent(xrbufmng_type* ring, std::uint32_t milliseconds);
// Closes the handles this process keeps open on the rings it used (the library goes).
void xrbufmng_close_cached_locks();
