#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <deque>
#include <random>
#include <string>
#include <chrono>
#include <vector>

#include "attached_fixture.h"
#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "testing/peer_process.h"
#include "zul/zul.h"

namespace {

using kalvex::testing::AttachedTest;
using korvo::testing::PeerProcess;
using korvo::testing::ShellExitCode;

constexpr std::uint32_t kRingBytes = 10240;

// A ring record and its 10,240-byte buffer in the pool, as the library lays them out.
class RingTest : public AttachedTest {
 protected:
  void SetUp() override {
    AttachedTest::SetUp();
    ring_ = static_cast<xrbufmng_type*>(kalvex_shared_malloc(sizeof(xrbufmng_type)));
    buffer_ = kalvex_shared_malloc(kRingBytes);
    ASSERT_TRUE(ring_ != nullptr && buffer_ != nullptr);
    std::memset(ring_, 0, sizeof *ring_);
    xrbufmng_init(ring_, buffer_, kRingBytes, 0);
  }
  void TearDown() override {
    kalvex_shared_mfree(buffer_);
    kalvex_shared_mfree(ring_);
    AttachedTest::TearDown();
  }

  bool Write(const std::string& text, std::uint32_t flags = XRBUF_NO_DROP) {
    return xrbufmng_write(ring_, text.data(), static_cast<std::uint32_t>(text.size()), flags) != 0;
  }
  // Reads the next record, releasing the one read before.
  std::string ReadNext() {
    std::uint32_t length = 0;
    previous_ = xrbufmng_read_xbuf(ring_, &length, previous_, 0);
    return previous_ == nullptr ? "<none>" : std::string(static_cast<char*>(previous_), length);
  }

  // Takes `count` records of `size` bytes from a kalvex_peer write-ring writer (record i is filled
  // with the byte i % 251), waiting on the ring's event whenever it is empty.
  void ReceiveFromWriter(std::uint32_t count, std::uint32_t size) {
    std::uint32_t received = 0;
    while (received < count) {
      ZulOsSem* lock = obtain_xrbuf_sema(ring_);
      ASSERT_NE(lock, nullptr);
      std::uint32_t length = 0;
      void* payload = xrbufmng_read_xbuf(ring_, &length, previous_, 0);
      previous_ = payload;
      if (payload != nullptr) {
        EXPECT_EQ(length, size);
        EXPECT_EQ(static_cast<unsigned char*>(payload)[size - 1], received % 251);
        ++received;
      }
      release_xrbuf_sema(ring_, lock);
      if (payload == nullptr) {
        ASSERT_EQ(wait_xrbuf_revent(ring_, 60000), 1) << "no record after " << received;
      }
    }
  }

  xrbufmng_type* ring_ = nullptr;
  void* buffer_ = nullptr;
  void* previous_ = nullptr;
};

TEST_F(RingTest, RecordLargerThanTheRingIsRefused) {
  EXPECT_EQ(ring_->size_words, 2560u);
  EXPECT_EQ(xrbufmng_write_begin(ring_, 10233, 0), nullptr);
  void* payload = xrbufmng_write_begin(ring_, 10232, 0);
  ASSERT_NE(payload, nullptr);
  xrbufmng_write_end(payload, 10232);
  std::uint32_t length = 0;
  EXPECT_EQ(xrbufmng_read_xbuf(ring_, &length, nullptr, 0), payload);
  EXPECT_EQ(length, 10232u);
}

// The ring record lies in the section, where any process of the user can write: offsets and
// indices that lead outside the pool or the buffer make the ring unusable, never a wild pointer.
TEST_F(RingTest, RecordThatLeadsOutsideThePoolOrBufferIsRefused) {
  struct Corruption {
    const char* name;
    void (*apply)(xrbufmng_type&);
  };
  const Corruption corruptions[] = {
      {"buffer past the pool", [](xrbufmng_type& r) { r.buf_offset = 0xA00000; }},
      {"buffer running past the pool end", [](xrbufmng_type& r) { r.size_words = 0x40000000; }},
      {"read index past the buffer", [](xrbufmng_type& r) { r.read_idx = r.size_words + 5; }},
      {"write index past the buffer", [](xrbufmng_type& r) { r.write_idx = r.size_words; }},
      {"last index past the buffer", [](xrbufmng_type& r) { r.last_idx = 0xFFFFFFFF; }},
      {"lock index past the buffer", [](xrbufmng_type& r) { r.lock_idx = 99999; }},
  };
  for (const Corruption& corruption : corruptions) {
    SCOPED_TRACE(corruption.name);
    xrbufmng_init(ring_, buffer_, kRingBytes, 0);
    ASSERT_TRUE(Write("one"));
    const xrbufmng_type intact = *ring_;
    corruption.apply(*ring_);
    std::uint32_t length = 0;
    EXPECT_EQ(xrbufmng_read_xbuf(ring_, &length, nullptr, 0), nullptr);
    EXPECT_EQ(xrbufmng_write_begin(ring_, 4, 0), nullptr);
    *ring_ = intact;
    EXPECT_EQ(ReadNext(), "one");
    previous_ = nullptr;
  }
}

// Record headers too: a chain that leads out of the buffer wraps, a length past the buffer's end
// is cut there.
TEST_F(RingTest, RecordHeadersThatLeadOutsideTheBufferStayInside) {
  ASSERT_TRUE(Write("one"));
  ASSERT_TRUE(Write("two"));
  auto* words = static_cast<std::uint32_t*>(kalvex_pool_pointer(ring_->buf_offset));
  words[0] = 0xFFF0FFFE;  // len 0xFFFE, words 0xFFF0
  std::uint32_t length = 0;
  void* record = xrbufmng_read_xbuf(ring_, &length, nullptr, 0);
  ASSERT_NE(record, nullptr);
  const char* end = reinterpret_cast<const char*>(words + ring_->size_words);
  EXPECT_LE(static_cast<const char*>(record) + length, end);
  for (int i = 0; i < 4 && record != nullptr; ++i) {
    record = xrbufmng_read_xbuf(ring_, &length, record, 0);
    if (record != nullptr) {
      EXPECT_LE(static_cast<const char*>(record) + length, end);
    }
  }
}

TEST_F(RingTest, ReadAgainWithoutPreviousGivesTheSameRecord) {
  ASSERT_TRUE(Write("one"));
  ASSERT_TRUE(Write("two"));
  std::uint32_t length = 0;
  void* first = xrbufmng_read_xbuf(ring_, &length, nullptr, 0);
  EXPECT_EQ(xrbufmng_read_xbuf(ring_, &length, nullptr, 0), first);
  EXPECT_EQ(std::string(static_cast<char*>(first), length), "one");
  previous_ = first;
  EXPECT_EQ(ReadNext(), "two");
  EXPECT_NE(ring_->write_idx, ring_->last_idx);  // "two" is still handed out
  EXPECT_EQ(ReadNext(), "<none>");
  EXPECT_EQ(ring_->write_idx, ring_->last_idx);  // empty once the last record is released
  EXPECT_EQ(ring_->lock_idx, -1);
}

TEST_F(RingTest, PeekReleasesNothing) {
  ASSERT_TRUE(Write("a"));
  ASSERT_TRUE(Write("b"));
  std::uint32_t length = 0;
  void* a = xrbufmng_read_xbuf(ring_, &length, nullptr, XRBUF_PEEK);
  void* b = xrbufmng_read_xbuf(ring_, &length, a, XRBUF_PEEK);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(b), length), "b");
  EXPECT_EQ(ring_->read_idx, 0u);
  xrbufmng_reset_read_lock(ring_);
  EXPECT_EQ(ReadNext(), "a");
}

TEST_F(RingTest, ReservedRecordIsSkippedUntilCompleted) {
  ASSERT_TRUE(Write("before"));
  void* reserved = xrbufmng_write_begin(ring_, 8, XRBUF_NO_DROP);
  ASSERT_NE(reserved, nullptr);
  ASSERT_TRUE(Write("after"));
  EXPECT_EQ(ReadNext(), "before");
  EXPECT_EQ(ReadNext(), "after");  // the reserved record is skipped...
  const std::uint32_t reservedIndex =
      static_cast<std::uint32_t>((static_cast<char*>(reserved) - 4 - static_cast<char*>(buffer_)) / 4);
  EXPECT_EQ(ring_->read_idx, reservedIndex);  // ...and holds the release back
  std::memcpy(reserved, "middle!!", 8);
  xrbufmng_write_end(reserved, 8);
  previous_ = nullptr;
  EXPECT_EQ(ReadNext(), "middle!!");
  EXPECT_EQ(ReadNext(), "after");
  EXPECT_EQ(ReadNext(), "<none>");
  EXPECT_EQ(ring_->write_idx, ring_->last_idx);
}

TEST_F(RingTest, FullRingRefusesWithNoDropAndDropsOldestOtherwise) {
  const std::string record(1000, 'x');
  int written = 0;
  while (Write(record + std::to_string(written))) ++written;
  EXPECT_EQ(written, 10);  // 252 words each in 2,560
  const std::uint32_t readBefore = ring_->read_idx;
  EXPECT_FALSE(Write(record + "X"));
  EXPECT_EQ(ring_->read_idx, readBefore);

  EXPECT_TRUE(Write(record + "new", 0));  // drops the oldest complete record
  EXPECT_EQ(ReadNext(), record + "1");
  std::string last;
  for (std::string next = ReadNext(); next != "<none>"; next = ReadNext()) last = next;
  EXPECT_EQ(last, record + "new");
}

int gDropped = 0;
int CountDrop(void*, xrbufmng_type*) {
  ++gDropped;
  return 0;
}
int KeepRecord(void*, xrbufmng_type*) { return 1; }

TEST_F(RingTest, OverflowHandlerSeesDroppedRecordsAndCanKeepThem) {
  ASSERT_TRUE(xrbufmng_register_overflow_handler(1, CountDrop));
  ASSERT_TRUE(xrbufmng_register_overflow_handler(2, KeepRecord));
  EXPECT_FALSE(xrbufmng_register_overflow_handler(16, CountDrop));
  xrbufmng_init(ring_, buffer_, kRingBytes, 1);
  const std::string record(4000, 'y');
  gDropped = 0;
  ASSERT_TRUE(Write(record, 0));
  ASSERT_TRUE(Write(record, 0));
  ASSERT_TRUE(Write(record, 0));
  EXPECT_EQ(gDropped, 1);
  ring_->overflow_cb = 2;
  EXPECT_FALSE(Write(record, 0));
  // The record handed to a reader is dropped only with flag 4.
  ring_->overflow_cb = 0;
  std::uint32_t length = 0;
  ASSERT_NE(xrbufmng_read_xbuf(ring_, &length, nullptr, 0), nullptr);
  EXPECT_FALSE(Write(record, 0));
  EXPECT_TRUE(Write(record, XRBUF_DROP_LOCKED));
  EXPECT_EQ(ring_->lock_idx, -1);
}

// Many records of mixed sizes through the wrap, checked against a queue.
TEST_F(RingTest, WrapsAroundKeepingOrderAndContent) {
  std::mt19937 random(7);
  std::deque<std::string> expected;
  std::uint32_t length = 0;
  int delivered = 0;
  for (int step = 0; step < 20000; ++step) {
    if (random() % 2 == 0) {
      std::string text(random() % 700 + 1, static_cast<char>('a' + step % 26));
      text += std::to_string(step);
      if (Write(text)) expected.push_back(text);
    } else {
      void* payload = xrbufmng_read_xbuf(ring_, &length, previous_, 0);
      previous_ = payload;
      if (payload == nullptr) {
        EXPECT_TRUE(expected.empty()) << "step " << step;
        continue;
      }
      ASSERT_FALSE(expected.empty()) << "step " << step;
      ASSERT_EQ(std::string(static_cast<char*>(payload), length), expected.front()) << "step " << step;
      expected.pop_front();
      ++delivered;
    }
  }
  EXPECT_GT(delivered, 5000);
}

TEST_F(RingTest, LocksAndEventInTheOwningProcess) {
  ASSERT_EQ(xrbufmng_init_locks(ring_, "rx_sema_0123456789_0123456789_extra", "rx_event0"), 1);
  EXPECT_EQ(std::strlen(ring_->semaname), 25u);
  EXPECT_EQ(ring_->owner_id, kalvex_client_bit());
  ZulOsSem* lock = obtain_xrbuf_sema(ring_);
  ASSERT_EQ(lock, &ring_->sema);
  ASSERT_TRUE(Write("x"));
  release_xrbuf_sema(ring_, lock);
  EXPECT_EQ(wait_xrbuf_revent(ring_, 0), 0);
  set_xrbuf_revent(ring_);
  EXPECT_EQ(wait_xrbuf_revent(ring_, 0xFFFFFFFF), 1);
  EXPECT_EQ(xrbufmng_delete_locks(ring_), 1);
  EXPECT_EQ(ring_->buf_offset, 0u);
  EXPECT_EQ(obtain_xrbuf_sema(ring_), nullptr);  // a deleted ring gives no lock
}

TEST_F(RingTest, AnotherProcessWritesThroughTheNamedLocks) {
  ASSERT_EQ(xrbufmng_init_locks(ring_, "rx_sema_7", "rx_event7"), 1);
  constexpr std::uint32_t kCount = 300;
  constexpr std::uint32_t kSize = 100;
  PeerProcess writer("kalvex_peer", {"write-ring", std::to_string(kalvex_pool_offset(ring_)), std::to_string(kCount),
                                     std::to_string(kSize)});
  ASSERT_TRUE(writer.started());
  ASSERT_NO_FATAL_FAILURE(ReceiveFromWriter(kCount, kSize));
  EXPECT_EQ(writer.Wait(), 0);
  xrbufmng_delete_locks(ring_);
}

// A writer killed while it holds the ring's lock, half-way through a record: the lock passes on,
// the unfinished record is taken back, the records before it stay, and other processes write on.
TEST_F(RingTest, AWriterKilledInsideARecordLeavesTheRingWorking) {
  ASSERT_EQ(xrbufmng_init_locks(ring_, "rx_sema_9", "rx_event9"), 1);
  {
    ZulOsSem* lock = obtain_xrbuf_sema(ring_);
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(Write("before"));
    release_xrbuf_sema(ring_, lock);
  }
  ZulOsEvent ready{};
  ASSERT_EQ(ZulOsEventCreate(&ready, "ring_holder_ready", ZUL_OS_EVENT_TIMEOUT_SUPPORT), ZUL_SUCCESS);
  PeerProcess holder("kalvex_peer", {"hold-ring", std::to_string(kalvex_pool_offset(ring_)), "ring_holder_ready"});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(ZulOsEventWait(&ready, 60000, ZUL_WAIT_FOREVER), ZUL_SUCCESS) << "the holder never took the lock";
  ZulOsEventDelete(&ready);
  holder.Kill();
  const std::optional<int> killed = holder.WaitStatusFor(std::chrono::seconds(60));
  ASSERT_TRUE(killed) << "the killed holder never ended";
  ASSERT_EQ(ShellExitCode(*killed), 128 + SIGKILL);

  // Taken on a thread of its own, so a lock that never passes fails the test instead of hanging it.
  auto taken = std::make_shared<std::promise<ZulOsSem*>>();
  std::thread([ring = ring_, taken] { taken->set_value(obtain_xrbuf_sema(ring)); }).detach();
  auto result = taken->get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the dead writer's lock never passed";
  ZulOsSem* lock = result.get();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(ReadNext(), "before");
  EXPECT_EQ(ReadNext(), "<none>");  // the unfinished record is gone
  ASSERT_TRUE(Write("after"));
  EXPECT_EQ(ReadNext(), "after");
  release_xrbuf_sema(ring_, lock);

  constexpr std::uint32_t kCount = 300;  // three times the ring: the writer needs every record released
  PeerProcess writer("kalvex_peer",
                     {"write-ring", std::to_string(kalvex_pool_offset(ring_)), std::to_string(kCount), "100"});
  ASSERT_TRUE(writer.started());
  ASSERT_NO_FATAL_FAILURE(ReceiveFromWriter(kCount, 100));
  const std::optional<int> ended = writer.WaitStatusFor(std::chrono::seconds(60));
  ASSERT_TRUE(ended) << "the writer hangs";
  EXPECT_EQ(ShellExitCode(*ended), 0);
  xrbufmng_delete_locks(ring_);
}

// The reserve-fill-complete chain around a record taken back: after a wrap the record before
// it keeps its wrap mark and the next write starts at the buffer's start.
TEST_F(RingTest, UnfinishedRecordsAreTakenBackAfterAWrapToo) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Write(std::string(2400, static_cast<char>('a' + i))));
  EXPECT_EQ(ReadNext().front(), 'a');
  EXPECT_EQ(ReadNext().front(), 'b');  // releases "a": room at the start
  ASSERT_NE(xrbufmng_write_begin(ring_, 2000, XRBUF_NO_DROP), nullptr);  // wraps, never completed
  EXPECT_EQ(ring_->last_idx, 0u);
  xrbufmng_take_back_unfinished(ring_);
  ASSERT_TRUE(Write("after"));
  EXPECT_EQ(ReadNext().front(), 'c');
  EXPECT_EQ(ReadNext().front(), 'd');
  EXPECT_EQ(ReadNext(), "after");
  EXPECT_EQ(ReadNext(), "<none>");
}

}  // namespace
