/*
 * Keeps a pool of reusable objects that move between two queues, m_free and m_inUse. GetObj()
 * takes one out, MarkPosted() flags it, TakeFirstPosted() hands it on, and one of the release
 * methods puts it back. State changes happen under m_lock, and a method that cannot get it within
 * kLockTimeoutMs gives up. m_cursor holds the place of a GetFirstObj()/GetNextObj() walk and is
 * adjusted when a single object leaves m_inUse. The pool owns its objects, so callers must not
 * delete them.
 */
#include "Mendrake/CObjCache.h"

#include <algorithm>

#include "platform/error/hresult.h"
#include "platform/sync/wait.h"

namespace {

// Holds a CMutex for one pool operation. An abandoned mutex is owned all the same; a lock that
// cannot be had within the time-out leaves `owned` false and the operation must fail.
class PoolLock {
 public:
  PoolLock(CMutex& mutex, DWORD timeoutMs) : m_mutex(mutex) {
    const HRESULT result = mutex.Lock(timeoutMs);
    m_owned = result == S_OK || result == HRESULT_FROM_WIN32(WAIT_ABANDONED);
  }
  ~PoolLock() {
    if (m_owned) {
      m_mutex.Unlock();
    }
  }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
  bool owned() const { return m_owned; }

 private:
  CMutex& m_mutex;
  bool m_owned;
};

}  // namespace

template <class T>
CObjCache<T>::CObjCache() : m_cursor(0), m_growCount(kDefaultGrowCount), m_createdCount(0) {}

template <class T>
CObjCache<T>::~CObjCache() {
  // An object sits in just one of the two queues, so it is deleted once.
  for (CObj* element : m_inUse) {
    delete element;
  }
  for (CObj* element : m_free) {
    delete element;
  }
}

template <class T>
T* CObjCache<T>::GetObj() {
  PoolLock lock(m_lock, kLockTimeoutMs);
  if (!lock.owned()) {
    return nullptr;
  }
  if (m_free.empty()) {
    // At least one object is made even when m_growCount is zero or negative, so front() below has
    // an element.
    Grow(std::max(m_growCount, 1));
  }
  CObj* element = m_free.front();
  m_free.pop_front();
  element->m_state = CObj::State::kTaken;
  m_inUse.push_back(element);
  return element;
}

template <class T>
bool CObjCache<T>::Release(T* obj) {
  return ChangeInUse(obj, [this](std::ptrdiff_t index) {
    MoveToFree(index);
    return true;
  });
}

// Returns the objects to m_free without calling Clear() or deleting them, so GetCreatedCount() is
// unchanged.
template <class T>
void CObjCache<T>::RemoveAll() {
  PoolLock lock(m_lock, kLockTimeoutMs);
  if (!lock.owned()) {
    return;
  }
  for (CObj* element : m_inUse) {
    element->m_state = CObj::State::kFree;
    m_free.push_back(element);
  }
  m_inUse.clear();
  m_cursor = 0;
}

template <class T>
T* CObjCache<T>::GetFirstObj() {
  PoolLock lock(m_lock, kLockTimeoutMs);
  if (!lock.owned()) {
    return nullptr;
  }
  m_cursor = 0;
  return m_inUse.empty() ? nullptr : m_inUse.front();
}

template <class T>
T* CObjCache<T>::GetNextObj() {
  PoolLock lock(m_lock, kLockTimeoutMs);
  if (!lock.owned()) {
    return nullptr;
  }
  const auto count = static_cast<std::ptrdiff_t>(m_inUse.size());
  // Stops the cursor at the end: with two objects in use it goes 0, 1, 2, and further calls leave
  // it at 2.
  if (m_cursor >= count) {
    return nullptr;
  }
  ++m_cursor;
  return m_cursor < count ? m_inUse[static_cast<std::size_t>(m_cursor)] : nullptr;
}

template <class T>
T* CObjCache<T>::GetCacheObj(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_inUse.size()) {
    return nullptr;
  }
  return m_inUse[static_cast<std::size_t>(index)];
}

template <class T>
typename CObjCache<T>::ObjQueue& CObjCache<T>::GetCacheQue() {
  return m_inUse;
}

template <class T>
int CObjCache<T>::GetCacheCount() const {
  return static_cast<int>(m_inUse.size());
}

template <class T>
int CObjCache<T>::GetFreeCacheCount() const {
  return static_cast<int>(m_free.size());
}

template <class T>
int CObjCache<T>::GetCreatedCount() const {
  return m_createdCount;
}

template <class T>
void CObjCache<T>::SetPreload(int count, bool setGrowCount) {
  Grow(count);
  if (setGrowCount) {
    m_growCount = count;
  }
}

template <class T>
bool CObjCache<T>::MarkPosted(T* obj) {
  return ChangeInUse(obj, [this](std::ptrdiff_t index) {
    CObj* element = m_inUse[static_cast<std::size_t>(index)];
    // Posting twice is refused, but an object that was handed out earlier may be posted again.
    if (element->m_state == CObj::State::kPosted) {
      return false;
    }
    element->m_state = CObj::State::kPosted;
    return true;
  });
}

// First means earliest taken by GetObj(), not earliest posted, since m_inUse keeps that order. The
// object stays in use as kHandedOut, so a second call skips it, and GetNextObj() continues from
// its position.
template <class T>
T* CObjCache<T>::TakeFirstPosted() {
  PoolLock lock(m_lock, kLockTimeoutMs);
  if (!lock.owned()) {
    return nullptr;
  }
  const auto found = std::find_if(m_inUse.begin(), m_inUse.end(),
                                  [](const CObj* element) { return element->m_state == CObj::State::kPosted; });
  if (found == m_inUse.end()) {
    return nullptr;
  }
  (*found)->m_state = CObj::State::kHandedOut;
  m_cursor = found - m_inUse.begin();
  return *found;
}

template <class T>
bool CObjCache<T>::HasPosted() {
  PoolLock lock(m_lock, kLockTimeoutMs);
  if (!lock.owned()) {
    return false;
  }
  return std::any_of(m_inUse.begin(), m_inUse.end(),
                     [](const CObj* element) { return element->m_state == CObj::State::kPosted; });
}

template <class T>
bool CObjCache<T>::ReleaseCleared(T* obj) {
  return ChangeInUse(obj, [this](std::ptrdiff_t index) {
    m_inUse[static_cast<std::size_t>(index)]->Clear();
    MoveToFree(index);
    return true;
  });
}

template <class T>
bool CObjCache<T>::WithdrawPosted(T* obj) {
  return ChangeInUse(obj, [this](std::ptrdiff_t index) {
    CObj* element = m_inUse[static_cast<std::size_t>(index)];
    // Once TakeFirstPosted() has handed the object out it is no longer kPosted and cannot be
    // withdrawn.
    if (element->m_state != CObj::State::kPosted) {
      return false;
    }
    element->Clear();
    MoveToFree(index);
    return true;
  });
}

// Runs change on the object's index while the lock is held, so the index stays right until change
// itself moves the object. False means the lock was not obtained, obj is not in use, or change
// refused.
template <class T>
template <class Change>
bool CObjCache<T>::ChangeInUse(const T* obj, Change change) {
  PoolLock lock(m_lock, kLockTimeoutMs);
  if (!lock.owned()) {
    return false;
  }
  const std::ptrdiff_t index = FindInUse(obj);
  return index >= 0 && change(index);
}

template <class T>
std::ptrdiff_t CObjCache<T>::FindInUse(const T* obj) const {
  const auto found = std::find_if(m_inUse.begin(), m_inUse.end(),
                                  [obj](const CObj* element) { return static_cast<const T*>(element) == obj; });
  return found == m_inUse.end() ? -1 : found - m_inUse.begin();
}

template <class T>
void CObjCache<T>::MoveToFree(std::ptrdiff_t index) {
  CObj* element = m_inUse[static_cast<std::size_t>(index)];
  element->m_state = CObj::State::kFree;
  m_free.push_back(element);
  m_inUse.erase(m_inUse.begin() + index);
  // Keep the cursor on the same element, or just before the next one when its own went.
  if (index <= m_cursor) {
    --m_cursor;
  }
}

template <class T>
void CObjCache<T>::Grow(int count) {
  for (int i = 0; i < count; ++i) {
    m_free.push_back(new CObj());
    ++m_createdCount;
  }
}

// The template bodies live in this source file, so an element type used elsewhere needs an
// instantiation here.
template class CObjCache<DispatchObj>;
