// The shared memory pool: a named section mapped whole into every process, a reserved segment
// at its start and a pool of blocks behind it, allocated first-fit from a shared hint.
// "ZulOsMem" (a named lock that passes on when its holder dies) serialises every pool operation of
// every process.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "segment/shared_layout.h"

constexpr std::uint32_t kPoolObjectMagic = 0xAAAAAAAA;
constexpr const char* kPoolSectionName = "KALVEX_mempool";
constexpr const char* kPoolSemaphoreName = "ZulOsMem";
constexpr const char* kBlockMagicAssertion = "memcmp(m_magic, &c_magic, sizeof(m_magic)) == 0";

// One mapping of the section in this process.
struct ZulOsMemPoolShared {
  std::uint32_t c_magic = 0;
  kalvex::MemBlock* first_block = nullptr;
  std::uint32_t pool_size = 0;  // bytes from the first block header to the end of the section
  void* mapping = nullptr;
  HANDLE mapping_handle = nullptr;
  ZulOsMemPoolShared* next = nullptr;
};

std::int32_t ZulOsMemCreateSMPool(ZulOsMemPoolShared* pool, void** poolStart, std::uint32_t poolSize,
                                  void** segment, std::uint32_t segmentSize);
std::int32_t ZulOsMemDeleteSMPool(ZulOsMemPoolShared* pool);
std::int32_t ZulOsSMemAlloc(ZulOsMemPoolShared* pool, std::uint32_t size, void** address);
std::int32_t ZulOsSMemFree(void* address);
std::int32_t ZulOsSMemRealloc(ZulOsMemPoolShared* pool, std::uint32_t size, void** address);

namespace kalvex {

// The block header before a data address (no checks).
inline MemBlock* BlockOf(void* data) { return reinterpret_cast<MemBlock*>(static_cast<char*>(data) - sizeof(MemBlock)); }

// The first-free hint kept at the start of the pool's section.
std::uint32_t FirstFreeHint(const ZulOsMemPoolShared& pool);

}  // namespace kalvex
