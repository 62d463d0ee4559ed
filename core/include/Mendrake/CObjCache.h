// A pool of reusable objects: an in-use queue (oldest first) and a free list under one lock.
//
// Elements are created in batches when the free list runs dry and are deleted only with the
// pool. The locked operations wait at most kLockTimeoutMs for the lock; when that expires they
// fail safely (null or false) and change nothing. SetPreload, GetCacheObj, GetCacheQue, the
// counts and the destructor take no lock: they are for times when no other thread uses the pool.
//
// Only CObjCache<DispatchObj> is built; Mendrake exports it.
#pragma once

#include <cstddef>
#include <deque>

#include "Mendrake/CMutex.h"
#include "Mendrake/DispatchObj.h"
#include "Mendrake/Mendrake_export.h"
#include "platform/types.h"

template <class T>
class MENDRAKE_EXPORT CObjCache {
 public:
  // An element created by the pool. Its state tells the queue's users apart: a producer fills
  // a taken element, posts it, and the consumer is handed out only posted ones, each once.
  class CObj : public T {
   public:
    enum class State { kFree, kTaken, kPosted, kHandedOut };
    State m_state = State::kFree;  // guarded by the pool's lock
  };
  using ObjQueue = std::deque<CObj*>;

  static constexpr int kDefaultGrowCount = 10;
  static constexpr DWORD kLockTimeoutMs = 2000;

  CObjCache();
  CObjCache(const CObjCache&) = delete;
  CObjCache& operator=(const CObjCache&) = delete;
  virtual ~CObjCache();

  // The first free element, now in use; the free list grows first when it is empty.
  T* GetObj();
  // Moves an in-use element (in any state) to the free list without clearing it; false when
  // the element is not in use.
  bool Release(T* obj);
  // Every in-use element goes to the free list, in order, uncleared.
  void RemoveAll();
  T* GetFirstObj();
  T* GetNextObj();

  T* GetCacheObj(int index);
  ObjQueue& GetCacheQue();
  int GetCacheCount() const;
  int GetFreeCacheCount() const;
  int GetCreatedCount() const;
  // Creates `count` free elements; with `setGrowCount` later growth makes `count` at a time.
  void SetPreload(int count, bool setGrowCount);

 protected:
  // Taken -> posted. False when the element is not in use here or was posted already.
  bool MarkPosted(T* obj);
  // The oldest posted element (in the order of taking), now handed out; the iteration cursor
  // is placed on it. Null when none is posted.
  T* TakeFirstPosted();
  bool HasPosted();
  // Clears the element and moves it to the free list; false when it is not in use.
  bool ReleaseCleared(T* obj);
  // Like ReleaseCleared, but only while the element is still posted (not yet handed out).
  bool WithdrawPosted(T* obj);

 private:
  // Runs change(index) on the in-use element `obj` under the pool's lock; false when the lock
  // cannot be had or `obj` is not in use.
  template <class Change>
  bool ChangeInUse(const T* obj, Change change);
  std::ptrdiff_t FindInUse(const T* obj) const;
  void MoveToFree(std::ptrdiff_t index);
  void Grow(int count);

  ObjQueue m_inUse;
  ObjQueue m_free;
  // Index into the in-use queue; -1 is before the first element after a removal at the front.
  std::ptrdiff_t m_cursor;
  int m_growCount;
  int m_createdCount;
  CMutex m_lock;
};

extern template class CObjCache<DispatchObj>;
