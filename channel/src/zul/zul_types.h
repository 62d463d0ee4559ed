// Objects and status codes of the Zul OS layer. Every object has the fixed size the shared
// records reserve for it. Where Windows kept a handle or a pointer in a word, the word holds the
// index of a process-local object (see local_objects.h): addresses and OS handles differ
// between the processes that map the shared records.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::int32_t ZUL_SUCCESS = 0;
constexpr std::int32_t ZUL_FAILURE = -1;
constexpr std::int32_t ZUL_NO_BLOCK = -2;  // memory pool: no free block large enough
constexpr std::int32_t ZUL_BAD_ARGUMENT = -5;
constexpr std::int32_t ZUL_NOT_SUPPORTED = -7;
constexpr std::int32_t ZUL_TIMEOUT = -8;
constexpr std::int32_t ZUL_NO_OBJECT = -101;
constexpr std::int32_t ZUL_EVENTS_NOT_PRESENT = -106;

constexpr std::uint32_t ZUL_WAIT_FOREVER = 0xFFFFFFFF;

constexpr std::uint32_t ZUL_OS_EVENT_TIMEOUT_SUPPORT = 1;
constexpr std::uint32_t ZUL_OS_EVENT_AUTO_RESET = 2;

constexpr std::int32_t ZUL_OS_THREAD_PRIO_APP_NORMAL = 0;

struct ZulOsSem {
  std::uint32_t handle;
};

struct ZulOsEvent {
  std::uint32_t handle;
  std::uint32_t flags;
};

struct ZulOsCriticalSection {
  std::uint32_t handle;
  std::uint32_t reserved[5];
};

using ZulOsTimerCallback = void (*)(void* argument);

struct ZulOsTimer {
  std::uint32_t timer_id;    // process-local record holding the callback and the armed timer
  std::uint32_t timeout_ms;
  std::uint32_t callback;    // nonzero once a callback is set (the pointer lives in the record)
  std::uint32_t argument;    // reserved: the argument lives in the record
  std::uint32_t periodic;
  std::uint32_t running;
};

enum ZulThreadState : std::uint32_t {
  ZUL_THREAD_CREATED = 0,
  ZUL_THREAD_RUNNING = 1,
  ZUL_THREAD_TERMINATED = 2,
  ZUL_THREAD_FINISHED = 3,
  ZUL_THREAD_DELETED = 4,
  ZUL_THREAD_BEING_CREATED = 5,
};

using ZulOsThreadEntry = void (*)(void* argument);
using ZulOsThreadDeletedHandler = void (*)(struct ZulOsThread* thread);

struct ZulOsThread {
  std::uint32_t handle;          // process-local thread record
  std::uint32_t finish_event;    // process-local auto-reset event, set when the thread ends
  std::uint32_t entry;           // reserved: entry and argument live in the thread record
  std::uint32_t argument;
  std::uint32_t deleted_handler; // nonzero once a handler is registered (kept in the record)
  ZulOsTimer delete_timer;
  std::uint32_t stack_size;
  std::int32_t priority;
  std::uint32_t state;
  char name[8];
};

struct ZulOsEventGroup {
  std::uint32_t handle;  // process-local lock and list of waiters
  std::uint32_t events;
  std::uint32_t reserved[6];
};

static_assert(sizeof(ZulOsSem) == 4);
static_assert(sizeof(ZulOsEvent) == 8);
static_assert(sizeof(ZulOsCriticalSection) == 24);
static_assert(sizeof(ZulOsTimer) == 24);
static_assert(sizeof(ZulOsThread) == 64);
static_assert(offsetof(ZulOsThread, delete_timer) == 20);
static_assert(offsetof(ZulOsThread, stack_size) == 44);
static_assert(offsetof(ZulOsThread, state) == 52);
static_assert(offsetof(ZulOsThread, name) == 56);
static_assert(sizeof(ZulOsEventGroup) == 32);
