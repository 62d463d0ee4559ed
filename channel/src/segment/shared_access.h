// Access to the fields of the shared records that threads of several processes read and write
// without holding one common lock (stop requests, session and channel states, masks, owners).
// The records keep their fixed layout, so the fields stay plain integers and every such access
// goes through std::atomic_ref.
#pragma once

#include <atomic>

namespace kalvex {

template <typename T>
T LoadShared(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}

template <typename T, typename V>
void StoreShared(T& field, V value) {
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_release);
}

template <typename T, typename V>
void SetSharedBits(T& field, V bits) {
  std::atomic_ref<T>(field).fetch_or(static_cast<T>(bits), std::memory_order_acq_rel);
}

template <typename T, typename V>
void ClearSharedBits(T& field, V bits) {
  std::atomic_ref<T>(field).fetch_and(static_cast<T>(~static_cast<T>(bits)), std::memory_order_acq_rel);
}

}  // namespace kalvex
