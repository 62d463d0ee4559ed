// A second process for the shared-segment and ring tests. One command per run, from argv:
//   init                              attach to the section, detach, exit
//   attach READY RELEASE              attach, set event READY, wait for event RELEASE, detach
//   write-ring OFFSET COUNT SIZE      attach, write COUNT records of SIZE bytes (record i filled
//                                     with the byte i % 251) into the ring at pool OFFSET,
//                                     signalling the ring's event after each, then detach
//   hold-ring OFFSET READY            attach, take the lock of the ring at pool OFFSET, reserve a
//                                     record and fill half of it, set event READY and wait there
//                                     to be killed
// Exit status: 0 done, 2 bad command line, 4 attaching failed (the reason on stderr),
// 5 a ring write failed, 6 an event could not be used.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "zul/zul.h"

namespace {

constexpr std::uint32_t kGenerousMs = 60'000;

int Attach() {
  if (kalvex_common_init() != 0) {
    std::fprintf(stderr, "kalvex_peer: cannot attach: %s\n", kalvex_init_failure());
    return 4;
  }
  return 0;
}

int AttachAndWait(const char* ready, const char* release) {
  if (const int failed = Attach()) return failed;
  ZulOsEvent readyEvent{};
  ZulOsEvent releaseEvent{};
  if (ZulOsEventCreate(&readyEvent, ready, ZUL_OS_EVENT_TIMEOUT_SUPPORT) != ZUL_SUCCESS ||
      ZulOsEventCreate(&releaseEvent, release, ZUL_OS_EVENT_TIMEOUT_SUPPORT) != ZUL_SUCCESS) {
    return 6;
  }
  ZulOsEventSet(&readyEvent);
  const bool released = ZulOsEventWait(&releaseEvent, kGenerousMs, ZUL_WAIT_FOREVER) == ZUL_SUCCESS;
  ZulOsEventDelete(&readyEvent);
  ZulOsEventDelete(&releaseEvent);
  kalvex_common_finish();
  return released ? 0 : 6;
}

int WriteRing(std::uint32_t offset, std::uint32_t count, std::uint32_t size) {
  if (const int failed = Attach()) return failed;
  auto* ring = static_cast<xrbufmng_type*>(kalvex_pool_pointer(offset));
  std::vector<unsigned char> record(size);
  int result = 0;
  for (std::uint32_t i = 0; i < count && result == 0; ++i) {
    std::memset(record.data(), static_cast<int>(i % 251), size);
    // A full ring is polled until the reader made room: the ring's one event belongs to the reader.
    for (;;) {
      ZulOsSem* lock = obtain_xrbuf_sema(ring);
      if (lock == nullptr) {
        result = 5;
        break;
      }
      const int written = xrbufmng_write(ring, record.data(), size, XRBUF_NO_DROP);
      release_xrbuf_sema(ring, lock);
      if (written != 0) {
        set_xrbuf_revent(ring);
        break;
      }
      ZulOsSleep(1, 1);
    }
  }
  kalvex_common_finish();
  return result;
}

int HoldRingInsideAWrite(std::uint32_t offset, const char* ready) {
  if (const int failed = Attach()) return failed;
  auto* ring = static_cast<xrbufmng_type*>(kalvex_pool_pointer(offset));
  ZulOsEvent readyEvent{};
  if (ZulOsEventCreate(&readyEvent, ready, ZUL_OS_EVENT_TIMEOUT_SUPPORT) != ZUL_SUCCESS) return 6;
  if (obtain_xrbuf_sema(ring) == nullptr) return 5;
  auto* payload = static_cast<char*>(xrbufmng_write_begin(ring, 100, XRBUF_NO_DROP));
  if (payload == nullptr) return 5;
  std::memset(payload, 'x', 50);
  ZulOsEventSet(&readyEvent);
  ZulOsEvent never{};
  ZulOsEventCreate(&never, "kalvex_peer_never", ZUL_OS_EVENT_TIMEOUT_SUPPORT);
  ZulOsEventWait(&never, kGenerousMs, ZUL_WAIT_FOREVER);
  return 6;  // not killed in time
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "init" && argc == 2) {
    const int failed = Attach();
    if (failed == 0) kalvex_common_finish();
    return failed;
  }
  if (command == "attach" && argc == 4) return AttachAndWait(argv[2], argv[3]);
  if (command == "write-ring" && argc == 5) {
    return WriteRing(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                     static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                     static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  }
  if (command == "hold-ring" && argc == 4) {
    return HoldRingInsideAWrite(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)), argv[3]);
  }
  std::fprintf(stderr, "kalvex_peer: bad command line\n");
  return 2;
}
