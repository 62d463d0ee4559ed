/*
 * Describes the pool through its counts and its order. Elements move between a free queue and an
 * in-use queue: GetObj takes from the front of the free one and grows the pool when that is empty,
 * Release and RemoveAll give elements back, and the created count never falls.
 */
#include "Mendrake/CObjCache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Pool = CObjCache<DispatchObj>;

TEST(ObjCacheTest, GrowsTenAtATimeAndNeverShrinks) {
  Pool pool;
  ASSERT_NE(pool.GetObj(), nullptr);
  EXPECT_EQ(pool.GetCreatedCount(), 10);
  EXPECT_EQ(pool.GetFreeCacheCount(), 9);
  EXPECT_EQ(pool.GetCacheCount(), 1);
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(pool.GetObj(), nullptr);
  }
  EXPECT_EQ(pool.GetCreatedCount(), 10);
  // All ten are in use, so another ten are made: 20 created, 11 in use, 9 free.
  ASSERT_NE(pool.GetObj(), nullptr);  // the eleventh
  EXPECT_EQ(pool.GetCreatedCount(), 20);
  EXPECT_EQ(pool.GetFreeCacheCount(), 9);
  pool.RemoveAll();
  EXPECT_EQ(pool.GetCacheCount(), 0);
  EXPECT_EQ(pool.GetFreeCacheCount(), 20);
  EXPECT_EQ(pool.GetCreatedCount(), 20);
}

TEST(ObjCacheTest, PreloadAddsElementsAndMaySetTheGrowCount) {
  Pool pool;
  pool.SetPreload(3, false);
  EXPECT_EQ(pool.GetCreatedCount(), 3);
  for (int i = 0; i < 4; ++i) {
    pool.GetObj();
  }
  // Three preloaded elements serve three calls and the fourth grows by the default ten: 3 + 10.
  // With true, the preload size also becomes the growth step: 2 + 2.
  EXPECT_EQ(pool.GetCreatedCount(), 13);

  Pool small;
  small.SetPreload(2, true);
  for (int i = 0; i < 3; ++i) {
    small.GetObj();
  }
  EXPECT_EQ(small.GetCreatedCount(), 4);
}

TEST(ObjCacheTest, ReleaseReturnsAnInUseElementUnclearedAndRefusesOthers) {
  Pool pool;
  pool.SetPreload(1, true);
  DispatchObj* obj = pool.GetObj();
  obj->SetCode(5);
  EXPECT_TRUE(pool.Release(obj));
  EXPECT_FALSE(pool.Release(obj));
  DispatchObj stranger;
  EXPECT_FALSE(pool.Release(&stranger));
  EXPECT_FALSE(pool.Release(nullptr));
  EXPECT_EQ(pool.GetFreeCacheCount(), 1);
  EXPECT_EQ(pool.GetObj(), obj);
  // The old code is still there, so whoever takes an element must reset it.
  EXPECT_EQ(obj->GetCode(), 5);
}

TEST(ObjCacheTest, ElementsAreHandedOutFromTheFrontAndReturnToTheBack) {
  Pool pool;
  pool.SetPreload(3, true);
  DispatchObj* a = pool.GetObj();
  DispatchObj* b = pool.GetObj();
  pool.Release(a);
  // The free queue is now the untouched third element, then a, so c is the third and a comes after
  // it.
  DispatchObj* c = pool.GetObj();
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(pool.GetObj(), a);
}

TEST(ObjCacheTest, IteratesTheInUseQueueOldestFirst) {
  Pool pool;
  std::vector<DispatchObj*> taken;
  for (int i = 0; i < 4; ++i) {
    taken.push_back(pool.GetObj());
  }
  EXPECT_EQ(pool.GetFirstObj(), taken[0]);
  EXPECT_EQ(pool.GetNextObj(), taken[1]);
  // Releasing the element under the cursor: the walk goes on with the one that followed it.
  pool.Release(taken[1]);
  EXPECT_EQ(pool.GetNextObj(), taken[2]);
  // Releasing an element the walk has already passed does not move the cursor.
  pool.Release(taken[0]);
  EXPECT_EQ(pool.GetNextObj(), taken[3]);
  EXPECT_EQ(pool.GetNextObj(), nullptr);
  EXPECT_EQ(pool.GetNextObj(), nullptr);

  // Indexes count from the oldest element still in use, here the third one taken.
  EXPECT_EQ(pool.GetCacheObj(0), taken[2]);
  EXPECT_EQ(pool.GetCacheObj(1), taken[3]);
  EXPECT_EQ(pool.GetCacheObj(2), nullptr);
  EXPECT_EQ(pool.GetCacheObj(-1), nullptr);
  EXPECT_EQ(pool.GetCacheQue().size(), 2u);

  pool.RemoveAll();
  EXPECT_EQ(pool.GetFirstObj(), nullptr);
  EXPECT_EQ(pool.GetNextObj(), nullptr);
}

}  // namespace
