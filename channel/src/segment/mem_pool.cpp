/*
 * Runs a block heap inside a named shared section that each process maps through its own pool
 * object; the mapped objects form a per-process list. The view holds the shared hint, the reserved
 * segment, then blocks laid end to end, each an eight-byte header followed by data. Creation must
 * come first, since allocation, free and deletion look the pool up in that list. Allocation walks
 * from the hint, folds free neighbours together and splits off what is left over; a free marks its
 * block and may lower the hint. The walk relies on no free block lying before the hint.
 */
#include "segment/mem_pool.h"

#include <cstring>
#include <mutex>

#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "segment/process_lock.h"
#include "util/assertion.h"
#include "zul/zul.h"
#include "util/process_lifetime.h"

namespace kalvex {
namespace {

constexpr std::uint8_t kBlockMagic[3] = {0xAA, 0xAA, 0xAA};
// Free data holds this byte throughout, and the merge and split steps count on that instead of
// filling it again.
constexpr std::uint8_t kFreeFill = 0xCC;

// The pools of this process and its handle of "ZulOsMem".
struct PoolProcessState {
  std::mutex lock;  // guards the two fields below within the process
  ZulOsMemPoolShared* pools = nullptr;
  NamedProcessLock semaphore;
};

PoolProcessState& ProcessPools() {
  static PoolProcessState* state = kalvex::KeptForProcess(new PoolProcessState);  // used until the last pool is unmapped
  return *state;
}

// 20 becomes 27 & ~7 = 24, and 24 stays 24. Sizes rounded this way keep each header and data
// address on an 8-byte boundary.
std::uint32_t RoundUp8(std::uint32_t value) { return (value + 7u) & ~7u; }

// Lies at the very start of the view, so it is usable once `mapping` is set, and a write through
// it reaches the other processes.
section_header& Header(const ZulOsMemPoolShared& pool) { return *static_cast<section_header*>(pool.mapping); }

char* PoolBytes(const ZulOsMemPoolShared& pool) { return reinterpret_cast<char*>(pool.first_block); }
char* PoolEnd(const ZulOsMemPoolShared& pool) { return PoolBytes(pool) + pool.pool_size; }

// A mismatch means that the address is no block header or that the header was overwritten; walking
// on would follow a meaningless size.
void CheckMagic(const MemBlock* block) {
  if (std::memcmp(block->m_magic, kBlockMagic, sizeof kBlockMagic) != 0) AssertionStop(kBlockMagicAssertion);
}

// Sizes and the hint lie in the section, where other processes write: a header is followed only
// when the whole next header lies inside the pool.
MemBlock* NextBlock(const ZulOsMemPoolShared& pool, MemBlock* block) {
  // A block at offset 0 with size 24 has its successor at 8 + 24 = 32. The last block ends exactly
  // at the pool end, so it gives null, which ends the walks.
  char* next = reinterpret_cast<char*>(block) + sizeof(MemBlock) + block->size;
  return next + sizeof(MemBlock) <= PoolEnd(pool) ? reinterpret_cast<MemBlock*>(next) : nullptr;
}

void WriteFreeHeader(MemBlock* block, std::uint32_t size) {
  block->size = size;
  block->used = 0;
  std::memcpy(block->m_magic, kBlockMagic, sizeof kBlockMagic);
}

void MarkFree(MemBlock* block, std::uint32_t size) {
  WriteFreeHeader(block, size);
  std::memset(reinterpret_cast<char*>(block) + sizeof(MemBlock), kFreeFill, size);
}

void MarkUsed(MemBlock* block, std::uint32_t size) {
  block->size = size;
  block->used = 1;
  std::memcpy(block->m_magic, kBlockMagic, sizeof kBlockMagic);
}

// Folds the free blocks directly behind a free block into it.
void MergeFollowingFree(const ZulOsMemPoolShared& pool, MemBlock* block) {
  // The successor is computed again from `block` each round because its size has grown: 16 free
  // bytes followed by a free block of 24 become 16 + 24 + 8 = 48, the swallowed header counting as
  // data.
  for (MemBlock* next = NextBlock(pool, block); next != nullptr && next->used == 0; next = NextBlock(pool, block)) {
    CheckMagic(next);
    block->size += next->size + sizeof(MemBlock);
    std::memset(next, kFreeFill, sizeof(MemBlock));  // its data is already filled
  }
}

// Compares addresses and never reads through `pool`, so a pointer to an object that was not
// created or was already deleted can be tested.
bool InProcessList(const ZulOsMemPoolShared* pool) {
  for (ZulOsMemPoolShared* p = ProcessPools().pools; p != nullptr && p->c_magic == kPoolObjectMagic; p = p->next) {
    if (p == pool) return true;
  }
  return false;
}

// Finds the owner by address range, which is why a free needs no pool argument.
ZulOsMemPoolShared* PoolHolding(const void* address) {
  for (ZulOsMemPoolShared* p = ProcessPools().pools; p != nullptr && p->c_magic == kPoolObjectMagic; p = p->next) {
    if (address >= PoolBytes(*p) && address < PoolEnd(*p)) return p;
  }
  return nullptr;
}

// Creates (or opens) "ZulOsMem" the first time this process needs it.
bool EnsureSemaphore() {
  PoolProcessState& state = ProcessPools();
  std::lock_guard guard(state.lock);
  return state.semaphore.Open(kPoolSemaphoreName);
}

// Holds "ZulOsMem" for one pool operation.
class PoolLock {
 public:
  // Acquire runs only after a successful open. Callers must test held() before touching the
  // section; the destructor releases just what was acquired.
  PoolLock() : held_(EnsureSemaphore() && ProcessPools().semaphore.Acquire()) {}
  ~PoolLock() {
    if (held_) ProcessPools().semaphore.Release();
  }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// Expects the shared lock to be held. Neighbours are not merged here but by a later allocation
// walk. Null or an address outside the mapped pools gives ZUL_BAD_ARGUMENT.
std::int32_t FreeLocked(void* address) {
  ZulOsMemPoolShared* pool = address != nullptr ? PoolHolding(address) : nullptr;
  if (pool == nullptr) return ZUL_BAD_ARGUMENT;
  MemBlock* block = BlockOf(address);
  CheckMagic(block);
  MarkFree(block, block->size);
  const auto offset = static_cast<std::uint32_t>(reinterpret_cast<char*>(block) - PoolBytes(*pool));
  // Keeps free blocks from lying before the hint: with the hint at 96, freeing the block at 32
  // moves it to 32, and freeing one at 200 leaves it.
  if (offset < Header(*pool).first_free_hint) Header(*pool).first_free_hint = offset;
  return ZUL_SUCCESS;
}

}  // namespace

std::uint32_t FirstFreeHint(const ZulOsMemPoolShared& pool) { return Header(pool).first_free_hint; }

}  // namespace kalvex

using namespace kalvex;

std::int32_t ZulOsMemCreateSMPool(ZulOsMemPoolShared* pool, void** poolStart, std::uint32_t poolSize,
                                  void** segment, std::uint32_t segmentSize) {
  if (pool == nullptr) return ZUL_NO_OBJECT;
  if (poolSize == 0) return ZUL_BAD_ARGUMENT;
  PoolLock lock;
  if (!lock.held()) return ZUL_FAILURE;
  if (poolStart != nullptr) *poolStart = nullptr;
  if (segment != nullptr) *segment = nullptr;
  if (InProcessList(pool)) return ZUL_FAILURE;

  const std::uint32_t roundedPool = RoundUp8(poolSize);
  const std::uint32_t roundedSegment = RoundUp8(segmentSize);
  // The shared lock is held until set-up ends, so another process cannot find a half-written
  // section. The sum is taken in 64 bits so that it cannot wrap.
  HANDLE mapping = platform::ipc::CreateFileMapping(std::uint64_t{roundedPool} + roundedSegment, kPoolSectionName);
  if (mapping == nullptr) return ZUL_FAILURE;
  void* view = platform::ipc::MapViewOfFile(mapping);
  if (view == nullptr) {
    platform::CloseHandle(mapping);
    return ZUL_FAILURE;
  }

  pool->c_magic = kPoolObjectMagic;
  pool->first_block = reinterpret_cast<MemBlock*>(static_cast<char*>(view) + roundedSegment + sizeof(section_header));
  // The section header comes out of the pool's share: a poolSize of 1000 leaves 992 bytes, and a
  // new pool's single block has 984 of data behind its own header.
  pool->pool_size = roundedPool - sizeof(section_header);
  pool->mapping = view;
  pool->mapping_handle = mapping;
  pool->next = nullptr;

  // The first header's magic tells whether the section was set up before; if so, its blocks and
  // segment stay as they are. A fresh section reads as zeros and fails the comparison.
  if (std::memcmp(pool->first_block->m_magic, kBlockMagic, sizeof kBlockMagic) != 0) {
    // A new section: one free block over the whole pool, an empty segment.
    MarkFree(pool->first_block, roundedPool - 2 * sizeof(MemBlock));
    Header(*pool).first_free_hint = 0;
    std::memset(static_cast<char*>(view) + sizeof(section_header), 0, roundedSegment);
  }

  ZulOsMemPoolShared** tail = &ProcessPools().pools;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = pool;
  if (poolStart != nullptr) *poolStart = pool->first_block;
  if (segment != nullptr) *segment = static_cast<char*>(view) + sizeof(section_header);
  return ZUL_SUCCESS;
}

std::int32_t ZulOsMemDeleteSMPool(ZulOsMemPoolShared* pool) {
  if (pool == nullptr) return ZUL_NO_OBJECT;
  PoolProcessState& state = ProcessPools();
  {
    PoolLock lock;
    if (!lock.held()) return ZUL_FAILURE;
    // Points at the pointer leading to the pool, so the head and later entries are unlinked the
    // same way.
    ZulOsMemPoolShared** link = &state.pools;
    while (*link != nullptr && *link != pool) link = &(*link)->next;
    if (*link == nullptr) return ZUL_NO_OBJECT;
    *link = pool->next;
    // Has to precede the unmapping, as the hint lies in the view. Offset 0 is a valid start for
    // other processes too; their next search just walks further.
    Header(*pool).first_free_hint = 0;
    pool->first_block = nullptr;
    pool->next = nullptr;
    pool->c_magic = 0;
    platform::ipc::UnmapViewOfFile(pool->mapping);
    platform::CloseHandle(pool->mapping_handle);
    pool->mapping = nullptr;
    pool->mapping_handle = nullptr;
  }
  // The inner scope ends first so that the shared lock is released before its handle is closed. A
  // later pool operation opens it again by name.
  std::lock_guard guard(state.lock);
  state.semaphore.Close();
  return ZUL_SUCCESS;
}

// First fit from the hint onwards. The returned memory is not zeroed, and ZUL_NO_BLOCK means that
// no free run was large enough.
std::int32_t ZulOsSMemAlloc(ZulOsMemPoolShared* pool, std::uint32_t size, void** address) {
  if (pool == nullptr) {
    if (address != nullptr) *address = nullptr;
    return ZUL_NO_OBJECT;
  }
  if (address == nullptr) return ZUL_BAD_ARGUMENT;
  *address = nullptr;
  if (size == 0) return ZUL_FAILURE;
  PoolLock lock;
  if (!lock.held()) return ZUL_FAILURE;
  if (!InProcessList(pool)) return ZUL_NO_OBJECT;

  const std::uint32_t rounded = RoundUp8(size);
  std::uint32_t& hint = Header(*pool).first_free_hint;
  // A hint that leaves no room for a header falls back to the first block.
  if (std::uint64_t{hint} + sizeof(MemBlock) > pool->pool_size) hint = 0;
  MemBlock* const hintBlock = reinterpret_cast<MemBlock*>(PoolBytes(*pool) + hint);
  for (MemBlock* block = hintBlock; block != nullptr; block = NextBlock(*pool, block)) {
    CheckMagic(block);
    if (block->used != 0) continue;
    // Merging before the size test lets several small freed neighbours serve one larger request.
    MergeFollowingFree(*pool, block);
    if (block->size < rounded) continue;

    const std::uint32_t oldSize = block->size;
    MarkUsed(block, rounded);
    // The remainder's data was free data, so it already reads 0xCC: only its header is new.
    // (Filling it again would touch the whole rest of the pool on every small allocation.)
    if (oldSize > rounded) WriteFreeHeader(NextBlock(*pool, block), oldSize - rounded - sizeof(MemBlock));
    // After a hit further on, the hint must stay, because a block skipped as too small may still
    // be free. With no free block behind it the hint stays as well, and the next search walks on
    // from there.
    if (block == hintBlock) {
      for (MemBlock* next = NextBlock(*pool, block); next != nullptr; next = NextBlock(*pool, next)) {
        if (next->used == 0) {
          hint = static_cast<std::uint32_t>(reinterpret_cast<char*>(next) - PoolBytes(*pool));
          break;
        }
      }
    }
    *address = reinterpret_cast<char*>(block) + sizeof(MemBlock);
    return ZUL_SUCCESS;
  }
  return ZUL_NO_BLOCK;
}

std::int32_t ZulOsSMemFree(void* address) {
  PoolLock lock;
  if (!lock.held()) return ZUL_FAILURE;
  return FreeLocked(address);
}

std::int32_t ZulOsSMemRealloc(ZulOsMemPoolShared* pool, std::uint32_t size, void** address) {
  if (pool == nullptr) return ZUL_NO_OBJECT;
  if (address == nullptr) return ZUL_BAD_ARGUMENT;
  if (size == 0) {
    if (*address == nullptr) return ZUL_FAILURE;
    const std::int32_t result = ZulOsSMemFree(*address);
    if (result == ZUL_SUCCESS) *address = nullptr;
    return result;
  }
  if (*address == nullptr) return ZulOsSMemAlloc(pool, size, address);
  // This is the rounded size kept in the header, not the size once requested.
  const std::uint32_t oldSize = BlockOf(*address)->size;
  // A block of 24 asked to become 20 rounds to 24 again and stays where it is; other changes,
  // shrinking included, move the data.
  if (RoundUp8(size) == oldSize) return ZUL_SUCCESS;
  void* fresh = nullptr;
  // The new block is taken before the old one is given up, so a failed allocation leaves
  // `*address` and its data usable.
  const std::int32_t allocated = ZulOsSMemAlloc(pool, size, &fresh);
  if (allocated != ZUL_SUCCESS) return allocated;
  std::memcpy(fresh, *address, oldSize < size ? oldSize : size);
  // If the old block cannot be freed, the copy is given back and `*address` still names the old
  // one.
  if (ZulOsSMemFree(*address) != ZUL_SUCCESS) {
    ZulOsSMemFree(fresh);
    return ZUL_FAILURE;
  }
  *address = fresh;
  return ZUL_SUCCESS;
}
