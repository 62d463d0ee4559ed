// Where a process-wide object of the library is kept: made on first use, looked up from any
// thread, and taken out before it is deleted so that no thread finds it half gone.
#pragma once

#include <mutex>

template <class T>
class SingletonSlot {
 public:
  // The object, made by `make` when there is none (a null from `make` leaves the slot empty).
  template <class Make>
  T* GetOrMake(Make make) {
    std::lock_guard lock(m_lock);
    if (m_instance == nullptr) m_instance = make();
    return m_instance;
  }
  // The object, or null.
  T* Get() {
    std::lock_guard lock(m_lock);
    return m_instance;
  }
  // Empties the slot and hands the object out, for deletion.
  T* Take() {
    std::lock_guard lock(m_lock);
    T* instance = m_instance;
    m_instance = nullptr;
    return instance;
  }
  // Empties the slot when it still holds `instance`.
  void Forget(T* instance) {
    std::lock_guard lock(m_lock);
    if (m_instance == instance) m_instance = nullptr;
  }

 private:
  std::mutex m_lock;
  T* m_instance = nullptr;
};
