#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "attached_fixture.h"
#include "platform/ipc/named_objects.h"
#include "segment/kalvex_common.h"
#include "segment/mem_pool.h"
#include "testing/peer_process.h"
#include "zul/zul.h"

namespace {

using kalvex::MemBlock;
using kalvex::testing::AttachedTest;
using korvo::testing::PeerProcess;
using korvo::testing::ShellExitCode;

constexpr std::uint32_t kGenerousMs = 60'000;

// A peer that stays attached until released.
class AttachedPeer {
 public:
  explicit AttachedPeer(const std::string& tag)
      : ready_("ready_" + tag), release_("release_" + tag) {
    ZulOsEventCreate(&readyEvent_, ready_.c_str(), ZUL_OS_EVENT_TIMEOUT_SUPPORT);
    ZulOsEventCreate(&releaseEvent_, release_.c_str(), ZUL_OS_EVENT_TIMEOUT_SUPPORT);
    peer_ = std::make_unique<PeerProcess>("kalvex_peer", std::vector<std::string>{"attach", ready_, release_});
  }
  ~AttachedPeer() {
    peer_.reset();
    ZulOsEventDelete(&readyEvent_);
    ZulOsEventDelete(&releaseEvent_);
  }
  bool WaitAttached() { return ZulOsEventWait(&readyEvent_, kGenerousMs, ZUL_WAIT_FOREVER) == ZUL_SUCCESS; }
  int Release() {
    ZulOsEventSet(&releaseEvent_);
    return peer_->Wait();
  }
  PeerProcess& process() { return *peer_; }

 private:
  std::string ready_, release_;
  ZulOsEvent readyEvent_{}, releaseEvent_{};
  std::unique_ptr<PeerProcess> peer_;
};

TEST_F(AttachedTest, FirstProcessCreatesTheSection) {
  kalvex::shared_segment* segment = kalvex_segment();
  ASSERT_NE(segment, nullptr);
  EXPECT_EQ(segment->least_compatible_version, 417);
  EXPECT_EQ(segment->clients, 1u);
  EXPECT_EQ(kalvex_client_bit(), 1u);
  EXPECT_EQ(static_cast<void*>(kalvex_ph_sessions()), reinterpret_cast<char*>(segment) + 8);
  EXPECT_EQ(static_cast<void*>(kalvex_tp_sessions()), reinterpret_cast<char*>(segment) + 1288);
  // The pool starts 43,976 bytes into the section with one free block over all of it.
  ZulOsMemPoolShared* pool = kalvex_pool();
  EXPECT_EQ(static_cast<char*>(kalvex_get_pool_address()) - static_cast<char*>(pool->mapping), 43976);
  const auto* first = static_cast<const MemBlock*>(kalvex_get_pool_address());
  EXPECT_EQ(first->size, 0xA00000u - 16);
  EXPECT_EQ(first->used, 0);
  EXPECT_EQ(std::memcmp(first->m_magic, "\xAA\xAA\xAA", 3), 0);
  const auto* data = reinterpret_cast<const unsigned char*>(first + 1);
  EXPECT_TRUE(std::all_of(data, data + first->size, [](unsigned char b) { return b == 0xCC; }));
}

TEST_F(AttachedTest, ClientBitsAcrossProcesses) {
  AttachedPeer second("second");
  ASSERT_TRUE(second.WaitAttached());
  EXPECT_EQ(kalvex_segment()->clients, 0x3u);  // the second process got bit 2
  AttachedPeer third("third");
  ASSERT_TRUE(third.WaitAttached());
  EXPECT_EQ(kalvex_segment()->clients, 0x7u);
  // The pool was found initialised: the first block is still the one free block.
  EXPECT_EQ(static_cast<const MemBlock*>(kalvex_get_pool_address())->size, 0xA00000u - 16);

  EXPECT_EQ(second.Release(), 0);
  EXPECT_EQ(kalvex_segment()->clients, 0x5u);  // exactly its own bit went
  AttachedPeer fourth("fourth");
  ASSERT_TRUE(fourth.WaitAttached());
  EXPECT_EQ(kalvex_segment()->clients, 0x7u);  // the lowest free bit was reused
  EXPECT_EQ(third.Release(), 0);
  EXPECT_EQ(fourth.Release(), 0);
  EXPECT_EQ(kalvex_segment()->clients, 0x1u);
}

TEST_F(AttachedTest, BitOfADeadProcessIsReclaimed) {
  {
    AttachedPeer doomed("doomed");
    ASSERT_TRUE(doomed.WaitAttached());
    EXPECT_EQ(kalvex_segment()->clients, 0x3u);
    doomed.process().Kill();
    EXPECT_EQ(ShellExitCode(doomed.process().WaitStatus()), 128 + SIGKILL);
  }
  EXPECT_EQ(kalvex_segment()->clients, 0x3u);  // nobody noticed yet
  AttachedPeer next("next");
  ASSERT_TRUE(next.WaitAttached());
  EXPECT_EQ(kalvex_segment()->clients, 0x3u);  // bit 2 reclaimed and given to the newcomer
  EXPECT_EQ(next.Release(), 0);
  EXPECT_EQ(kalvex_segment()->clients, 0x1u);
}

// A process that dies holding "ss_sema" (killed inside an open or a channel change) must not hold
// every later process at its attach.
TEST_F(AttachedTest, ProcessThatDiesHoldingTheSessionLockDoesNotBlockTheOthers) {
  EXPECT_DEATH(
      {
        kalvex_segment_lock();
        std::abort();
      },
      "");
  PeerProcess peer("kalvex_peer", {"init"});
  const std::optional<int> ended = peer.WaitStatusFor(std::chrono::seconds(30));
  ASSERT_TRUE(ended) << "the peer hangs at its attach";
  EXPECT_EQ(ShellExitCode(*ended), 0);
  kalvex_segment_lock();
  kalvex_segment_unlock();
}

TEST_F(AttachedTest, SectionGoesWithTheLastClient) {
  kalvex_common_finish();
  EXPECT_EQ(platform::ipc::OpenFileMapping("KALVEX_mempool"), nullptr);
  ASSERT_EQ(kalvex_common_init(), 0);  // a new, empty section
  EXPECT_EQ(kalvex_segment()->clients, 1u);
  EXPECT_EQ(static_cast<const MemBlock*>(kalvex_get_pool_address())->size, 0xA00000u - 16);
}

TEST_F(AttachedTest, AnotherVersionMakesLoadingFail) {
  kalvex_segment()->least_compatible_version = 418;
  PeerProcess peer("kalvex_peer", {"init"});
  EXPECT_EQ(peer.Wait(), 4);
  kalvex_segment()->least_compatible_version = 417;
  PeerProcess again("kalvex_peer", {"init"});
  EXPECT_EQ(again.Wait(), 0);
}

TEST_F(AttachedTest, AllClientBitsTakenFailsCleanly) {
  kalvex_segment()->clients = 0xFFFFFFFF;  // bits without a recorded process count as alive
  PeerProcess peer("kalvex_peer", {"init"});
  EXPECT_EQ(peer.Wait(), 4);
  EXPECT_EQ(kalvex_segment()->clients, 0xFFFFFFFFu);
  kalvex_segment()->clients = 0x1;
}

class PoolTest : public AttachedTest {
 protected:
  ZulOsMemPoolShared* pool() { return kalvex_pool(); }
  char* start() { return static_cast<char*>(kalvex_get_pool_address()); }
  std::uint32_t OffsetOfBlock(void* data) { return static_cast<std::uint32_t>(static_cast<char*>(data) - 8 - start()); }
};

TEST_F(PoolTest, OneByteTakesEightAndLeavesTheRestFree) {
  void* address = nullptr;
  ASSERT_EQ(ZulOsSMemAlloc(pool(), 1, &address), ZUL_SUCCESS);
  EXPECT_EQ(address, start() + 8);
  EXPECT_EQ(kalvex::BlockOf(address)->size, 8u);
  EXPECT_EQ(kalvex::BlockOf(address)->used, 1);
  const auto* rest = reinterpret_cast<const MemBlock*>(start() + 16);
  EXPECT_EQ(rest->used, 0);
  EXPECT_EQ(rest->size, 0xA00000u - 16 - 16);
  EXPECT_EQ(kalvex::FirstFreeHint(*pool()), 16u);
  EXPECT_EQ(ZulOsSMemFree(address), ZUL_SUCCESS);
  EXPECT_EQ(kalvex::FirstFreeHint(*pool()), 0u);  // freed before the hint: the new hint
  EXPECT_EQ(static_cast<unsigned char*>(address)[0], 0xCC);
}

TEST_F(PoolTest, NeighboursMergeWhenAllocating) {
  void* a = kalvex_shared_malloc(24);
  void* b = kalvex_shared_malloc(40);
  void* c = kalvex_shared_malloc(8);
  ASSERT_TRUE(a && b && c);
  kalvex_shared_mfree(a);
  kalvex_shared_mfree(b);
  void* joined = kalvex_shared_malloc(24 + 40 + 8);
  EXPECT_EQ(joined, a);
  EXPECT_EQ(kalvex::BlockOf(joined)->size, 72u);
  EXPECT_EQ(kalvex::BlockOf(c)->used, 1);
  kalvex_shared_mfree(joined);
  kalvex_shared_mfree(c);
}

TEST_F(PoolTest, ScanDoesNotWrapToBlocksBeforeTheHint) {
  void* big = kalvex_shared_malloc(4 << 20);
  void* fence = kalvex_shared_malloc(8);
  void* tail = kalvex_shared_malloc(0xA00000 - (4 << 20) - 64);  // most of the rest
  ASSERT_TRUE(big && fence && tail);
  kalvex_shared_mfree(big);
  // Another process may have moved the hint behind the free block: the scan starts there.
  static_cast<kalvex::section_header*>(pool()->mapping)->first_free_hint = OffsetOfBlock(tail);
  void* address = reinterpret_cast<void*>(1);
  EXPECT_EQ(ZulOsSMemAlloc(pool(), 1 << 20, &address), ZUL_NO_BLOCK);
  EXPECT_EQ(address, nullptr);
  static_cast<kalvex::section_header*>(pool()->mapping)->first_free_hint = 0;
  EXPECT_EQ(ZulOsSMemAlloc(pool(), 1 << 20, &address), ZUL_SUCCESS);
  EXPECT_EQ(address, big);
  kalvex_shared_mfree(address);
  kalvex_shared_mfree(fence);
  kalvex_shared_mfree(tail);
}

// The hint and the offsets of shared records are data other processes write: one that leads
// outside the pool is never followed.
TEST_F(PoolTest, OffsetsOutsideThePoolAreNotFollowed) {
  for (std::uint32_t hint : {0xFFFFFFF0u, 0xA00000u - 8, 0xA00000u - 12}) {
    static_cast<kalvex::section_header*>(pool()->mapping)->first_free_hint = hint;
    void* address = kalvex_shared_malloc(8);
    EXPECT_EQ(address, start() + 8) << hint;  // the scan starts at the pool start instead
    kalvex_shared_mfree(address);
  }
  EXPECT_EQ(kalvex_pool_pointer(0), nullptr);
  EXPECT_EQ(kalvex_pool_pointer(16, 8), start() + 16);
  EXPECT_EQ(kalvex_pool_pointer(0xA00000 - 16, 8), start() + 0xA00000 - 16);
  EXPECT_EQ(kalvex_pool_pointer(0xA00000 - 16, 9), nullptr);
  EXPECT_EQ(kalvex_pool_pointer(0xFFFFFFFF), nullptr);
}

TEST_F(PoolTest, ArgumentsAndReallocation) {
  void* address = reinterpret_cast<void*>(1);
  EXPECT_EQ(ZulOsSMemAlloc(nullptr, 8, &address), ZUL_NO_OBJECT);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(ZulOsSMemAlloc(pool(), 8, nullptr), ZUL_BAD_ARGUMENT);
  EXPECT_EQ(ZulOsSMemAlloc(pool(), 0, &address), ZUL_FAILURE);
  EXPECT_EQ(ZulOsSMemFree(nullptr), ZUL_BAD_ARGUMENT);
  int outside = 0;
  EXPECT_EQ(ZulOsSMemFree(&outside), ZUL_BAD_ARGUMENT);

  address = nullptr;
  ASSERT_EQ(ZulOsSMemRealloc(pool(), 5, &address), ZUL_SUCCESS);  // no block yet: allocates
  std::memcpy(address, "abcd", 5);
  void* before = address;
  ASSERT_EQ(ZulOsSMemRealloc(pool(), 7, &address), ZUL_SUCCESS);  // same rounded size
  EXPECT_EQ(address, before);
  ASSERT_EQ(ZulOsSMemRealloc(pool(), 100, &address), ZUL_SUCCESS);
  EXPECT_NE(address, before);
  EXPECT_STREQ(static_cast<char*>(address), "abcd");
  ASSERT_EQ(ZulOsSMemRealloc(pool(), 0, &address), ZUL_SUCCESS);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(ZulOsSMemRealloc(pool(), 0, &address), ZUL_FAILURE);
  // Mapping the same pool object twice is refused.
  EXPECT_EQ(ZulOsMemCreateSMPool(pool(), nullptr, kalvex::kPoolSize, nullptr, kalvex::kSegmentSize), ZUL_FAILURE);
  EXPECT_EQ(ZulOsMemCreateSMPool(nullptr, nullptr, 8, nullptr, 0), ZUL_NO_OBJECT);
}

TEST_F(PoolTest, CorruptedMarkerStops) {
  void* address = kalvex_shared_malloc(8);
  ASSERT_NE(address, nullptr);
  kalvex::BlockOf(address)->m_magic[1] = 0;
  EXPECT_DEATH(ZulOsSMemFree(address), "memcmp\\(m_magic, &c_magic, sizeof\\(m_magic\\)\\) == 0");
  // The stopped child died holding "ZulOsMem", as a crashed process would: the lock passes on.
  kalvex::BlockOf(address)->m_magic[1] = 0xAA;
  kalvex_shared_mfree(address);
}

TEST(LibraryDirTest, FilledFromTheWorkingDirectoryOrSetAsGiven) {
  kalvex_current_dir_set("C:\\tools\\");
  EXPECT_STREQ(kalvex_current_dir_get(), "C:\\tools\\");
  const std::string longPath(300, 'x');
  kalvex_current_dir_set(longPath.c_str());
  EXPECT_EQ(std::strlen(kalvex_current_dir_get()), 260u);
  kalvex_current_dir_set("");
  const std::string expected = std::filesystem::current_path().string() + "\\";
  EXPECT_EQ(kalvex_current_dir_get(), expected);
}

}  // namespace

namespace {

// The shared library attaches when a process loads it and detaches when the process ends; its
// own functions stay hidden (the peer checks that it cannot find them).
TEST_F(AttachedTest, LoadingTheLibraryAttachesAndUnloadingDetaches) {
  ZulOsEvent ready{}, release{};
  ASSERT_EQ(ZulOsEventCreate(&ready, "lib_ready", ZUL_OS_EVENT_TIMEOUT_SUPPORT), ZUL_SUCCESS);
  ASSERT_EQ(ZulOsEventCreate(&release, "lib_release", ZUL_OS_EVENT_TIMEOUT_SUPPORT), ZUL_SUCCESS);
  PeerProcess peer("kalvex_library_peer", {"lib_ready", "lib_release"});
  ASSERT_EQ(ZulOsEventWait(&ready, kGenerousMs, ZUL_WAIT_FOREVER), ZUL_SUCCESS);
  EXPECT_EQ(kalvex_segment()->clients, 0x3u);
  ZulOsEventSet(&release);
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(kalvex_segment()->clients, 0x1u);
  ZulOsEventDelete(&ready);
  ZulOsEventDelete(&release);
}

}  // namespace
