/*
 * Attaches the process to the shared section and keeps the outcome in one process-wide state that
 * the accessors read. Init maps the section, then under the named segment lock settles the
 * version, reclaims the bits of ended processes and claims one for itself. It sets the segment
 * pointer last, and that pointer being non-null is what counts as attached. Finish undoes these
 * steps, giving the bit back under the same lock. The session accessors follow the pointer
 * unchecked, so they need a successful init first.
 */
#include "segment/kalvex_common.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "ring/xrbufmng.h"
#include "segment/client_registry.h"
#include "segment/process_lock.h"
#include "zul/zul.h"
#include "util/process_lifetime.h"

namespace kalvex {
namespace {

constexpr std::uint32_t kWorkingDirCapacity = 270;

struct ProcessState {
  ZulOsMemPoolShared pool;
  void* poolStart = nullptr;
  shared_segment* segment = nullptr;
  NamedProcessLock segmentLock;
  std::uint32_t clientBit = 0;
  ClientRegistry registry;
  char libraryDir[kLibraryDirCapacity + 1] = {};
  const char* failure = "";
};

ProcessState& State() {
  static ProcessState* state = kalvex::KeptForProcess(new ProcessState);  // outlives the library's static destructors
  return *state;
}

void FillLibraryDirFromWorkingDir(char* dir) {
  char cwd[kWorkingDirCapacity + 1] = {};
  if (getcwd(cwd, sizeof cwd) == nullptr) return;
  std::string text = cwd;
  if (text.empty() || text.back() != '\\') text += '\\';
  // A longer path is cut to 260 characters; strncpy then writes no terminator, so the next line
  // does.
  std::strncpy(dir, text.c_str(), kLibraryDirCapacity);
  dir[kLibraryDirCapacity] = '\0';
}

std::int32_t Fail(ProcessState& state, const char* text) {
  state.failure = text;
  return -1;
}

// Needs the segment lock held and the registry open. The handler runs while the dead bits are
// still set in the segment, so no process can be given one before its records are let go.
void ReclaimDeadClients(ProcessState& state, shared_segment& segment, KalvexDeadClientHandler onDeadClients) {
  const std::uint32_t dead = state.registry.DeadClients(segment.clients);
  if (dead == 0) return;
  if (onDeadClients != nullptr) onDeadClients(segment, dead);
  segment.clients &= ~dead;
  // Shifting the top bit out of the 32-bit value gives 0, which ends the loop after 32 rounds.
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((dead & bit) != 0) state.registry.Forget(bit);
  }
}

void Unmap(ProcessState& state) {
  ZulOsMemDeleteSMPool(&state.pool);
  state.segment = nullptr;
  state.poolStart = nullptr;
}

}  // namespace
}  // namespace kalvex

using namespace kalvex;

std::int32_t kalvex_common_init(KalvexDeadClientHandler onDeadClients) {
  ProcessState& state = State();
  // A repeated init claims no second bit and is not counted, so a single finish detaches the
  // process.
  if (state.segment != nullptr) return 0;
  state.failure = "";
  void* segment = nullptr;
  if (ZulOsMemCreateSMPool(&state.pool, &state.poolStart, kPoolSize, &segment, kSegmentSize) != ZUL_SUCCESS ||
      segment == nullptr) {
    return Fail(state, "shared_seg_p");
  }
  auto* seg = static_cast<shared_segment*>(segment);
  if (!state.segmentLock.Open(kSegmentLockName)) {
    Unmap(state);
    return Fail(state, "ss_sema");
  }
  state.segmentLock.Acquire();
  // The version is checked under the lock so that two first processes cannot both write it.
  if (seg->least_compatible_version == 0) seg->least_compatible_version = LEAST_COMPATIBLE_KALVEX_VERSION;
  const bool compatible = seg->least_compatible_version == LEAST_COMPATIBLE_KALVEX_VERSION;

  std::uint32_t bit = 0;
  if (compatible && state.registry.Open()) {
    ReclaimDeadClients(state, *seg, onDeadClients);
    // Stops at the lowest clear bit: with clients at binary 1011 that is 4. When all 32 are taken,
    // the shift ends at 0, which is handled as a failure below.
    for (bit = 1; bit != 0 && (seg->clients & bit) != 0; bit <<= 1) {
    }
    if (bit != 0) {
      seg->clients |= bit;
      state.registry.Record(bit);
    }
  }
  if (state.libraryDir[0] == '\0') FillLibraryDirFromWorkingDir(state.libraryDir);
  state.segmentLock.Release();

  // No bit has been claimed on this path, so there is none to give back before unmapping.
  if (!compatible || bit == 0) {
    state.registry.Close();
    state.segmentLock.Close();
    Unmap(state);
    if (!compatible) return Fail(state, "shared_seg_p->least_compatible_version == LEAST_COMPATIBLE_KALVEX_VERSION");
    return Fail(state, "no free client bit: 32 processes are attached");
  }
  state.segment = seg;
  state.clientBit = bit;
  return 0;
}

void kalvex_common_finish() {
  ProcessState& state = State();
  if (state.segment == nullptr) return;
  xrbufmng_close_cached_locks();  // the rings go with the mapping
  state.segmentLock.Acquire();
  // The bit and its registry record go under one hold of the lock, so an init in another process
  // never sees one without the other.
  state.segment->clients &= ~state.clientBit;
  state.registry.Forget(state.clientBit);
  state.registry.Close();
  Unmap(state);
  state.clientBit = 0;
  state.segmentLock.Release();
  state.segmentLock.Close();
}

void kalvex_reclaim_dead_clients(KalvexDeadClientHandler onDeadClients) {
  ProcessState& state = State();
  if (state.segment != nullptr && state.registry.IsOpen()) ReclaimDeadClients(state, *state.segment, onDeadClients);
}

const char* kalvex_init_failure() { return State().failure; }
bool kalvex_attached() { return State().segment != nullptr; }

void* kalvex_shared_malloc(std::uint32_t size) {
  void* address = nullptr;
  ZulOsSMemAlloc(&State().pool, size, &address);
  return address;
}

void kalvex_shared_mfree(void* address) {
  if (address != nullptr) ZulOsSMemFree(address);
}

void* kalvex_get_pool_address() { return State().poolStart; }
ZulOsMemPoolShared* kalvex_pool() { return &State().pool; }
shared_segment* kalvex_segment() { return State().segment; }
ph_session_record* kalvex_ph_sessions() { return State().segment->phSessions; }
tp_session_record* kalvex_tp_sessions() { return State().segment->tp_session; }
void kalvex_segment_lock() { State().segmentLock.Acquire(); }
void kalvex_segment_unlock() { State().segmentLock.Release(); }
std::uint32_t kalvex_client_bit() { return State().clientBit; }

// Offsets are taken from this process's own mapping: with the pool at 0x1000, address 0x1040 gives
// 0x40. The pool start itself gives 0, which reads back as null.
PoolOffset kalvex_pool_offset(const void* address) {
  if (address == nullptr) return 0;
  return static_cast<PoolOffset>(static_cast<const char*>(address) - static_cast<const char*>(State().poolStart));
}

void* kalvex_pool_pointer(PoolOffset offset, std::uint64_t bytes) {
  // The pool's bytes, counted from its first block header.
  constexpr std::uint64_t kPoolBytes = kPoolSize - sizeof(MemBlock);
  // The offset is widened to 64 bits before the addition. A range may end exactly at the pool's
  // end: for 16 bytes the highest offset accepted is kPoolBytes - 16.
  if (offset == 0 || State().poolStart == nullptr || std::uint64_t{offset} + bytes > kPoolBytes) return nullptr;
  return static_cast<char*>(State().poolStart) + offset;
}

void kalvex_current_dir_set(const char* path) {
  char* dir = State().libraryDir;
  if (path != nullptr) {
    std::strncpy(dir, path, kLibraryDirCapacity);
    dir[kLibraryDirCapacity] = '\0';
  } else if (dir[0] == '\0') {
    FillLibraryDirFromWorkingDir(dir);
  }
}

const char* kalvex_current_dir_get() {
  // Null fills the directory only while it is empty, so a path set earlier is returned unchanged.
  kalvex_current_dir_set(nullptr);
  return State().libraryDir;
}
