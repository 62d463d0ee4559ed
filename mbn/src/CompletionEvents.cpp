/*
 * A table under one lock maps each event name to its handle and open count. The first open of a
 * name makes the event and later opens share it; the close that brings the count to 0 frees the
 * handle and drops the name, so the next open starts with a new event.
 */
#include "CompletionEvents.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/sync/wait.h"

namespace Korvo::Ostrand {
namespace {

struct OpenEvent {
  HANDLE handle = nullptr;
  int opens = 0;
};

std::mutex g_lock;
std::map<std::string, OpenEvent, std::less<>> g_events;

}  // namespace

HANDLE OpenCompletionEvent(std::string_view name) {
  std::lock_guard lock(g_lock);
  auto found = g_events.find(name);
  if (found == g_events.end()) {
    HANDLE handle = platform::sync::CreateEvent(true, false);
    if (handle == nullptr) return nullptr;
    found = g_events.emplace(std::string(name), OpenEvent{handle, 0}).first;
  }
  ++found->second.opens;
  return found->second.handle;
}

void CloseCompletionEvent(HANDLE event) {
  if (event == nullptr) return;
  std::lock_guard lock(g_lock);
  // The table is keyed by name, so a close has to search by handle; an unknown handle changes
  // nothing.
  for (auto it = g_events.begin(); it != g_events.end(); ++it) {
    if (it->second.handle == event) {
      if (--it->second.opens == 0) {
        platform::CloseHandle(it->second.handle);
        g_events.erase(it);
      }
      return;
    }
  }
}

}  // namespace Korvo::Ostrand
