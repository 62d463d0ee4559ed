// The library's attachment to the shared section in this process: the pool, the reserved
// segment, this process's client bit, and the library directory.
#pragma once

#include <cstdint>

#include "segment/mem_pool.h"
#include "segment/shared_layout.h"
#include "zul/zul_types.h"

namespace kalvex {
constexpr std::uint32_t kLibraryDirCapacity = 260;
constexpr const char* kSegmentLockName = "ss_sema";
}  // namespace kalvex

// Called under "ss_sema" with the client bits of processes that ended without unloading the
// library, before those bits are given out again: whatever the records hold under those bits
// must be let go, or the next holder of a bit would inherit it.
using KalvexDeadClientHandler = void (*)(kalvex::shared_segment& segment, std::uint32_t deadBits);

// Maps the section (creating it when it is new), checks its version and registers this process
// under the lowest free client bit, after handing the bits of ended processes to `onDeadClients`.
// 0 on success; -1 when the library cannot be used in this process (kalvex_init_failure() then
// names what failed, in the words of the failed check).
std::int32_t kalvex_common_init(KalvexDeadClientHandler onDeadClients = nullptr);
// The caller holds "ss_sema": the bits of processes that ended since are handed to the handler
// and freed.
void kalvex_reclaim_dead_clients(KalvexDeadClientHandler onDeadClients);
// Gives the client bit back and unmaps the section. Nothing happens when init did not succeed.
void kalvex_common_finish();
const char* kalvex_init_failure();
bool kalvex_attached();

void* kalvex_shared_malloc(std::uint32_t size);
void kalvex_shared_mfree(void* address);
// The pool start in this process: the base of every offset kept in shared records.
void* kalvex_get_pool_address();
ZulOsMemPoolShared* kalvex_pool();

kalvex::shared_segment* kalvex_segment();
kalvex::ph_session_record* kalvex_ph_sessions();
kalvex::tp_session_record* kalvex_tp_sessions();
// "ss_sema": the lock over the session tables, shared by all processes.
void kalvex_segment_lock();
void kalvex_segment_unlock();
std::uint32_t kalvex_client_bit();

// Pool offsets of shared records; 0 stands for null. An offset read from the section is data of
// other processes: it becomes a pointer only when `bytes` from it lie inside the pool, else null.
kalvex::PoolOffset kalvex_pool_offset(const void* address);
void* kalvex_pool_pointer(kalvex::PoolOffset offset, std::uint64_t bytes = 1);

// A path is copied as given (at most 260 characters); null fills an empty directory from the
// working directory with a trailing backslash.
void kalvex_current_dir_set(const char* path);
const char* kalvex_current_dir_get();
