// The pool on the real main loop: one spare at most, refilled 0.6 s after each hand-out.

#include "Render/WebViewPool.h"
#include "Render/RenderView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

TEST(WebViewPool, DequeueOnAnEmptyPoolMakesAViewAndRefillsLater)
{
  WebViewPool pool;
  auto view = pool.dequeue();
  ASSERT_TRUE(view);
  EXPECT_FALSE(pool.hasSpare());
  test::spinFor(0.4);
  EXPECT_FALSE(pool.hasSpare());
  EXPECT_TRUE(test::spinUntil([&] { return pool.hasSpare(); }, 2));
  EXPECT_NE(pool.spare(), view.get());
  // The spare loads its shell on its own, ahead of need.
  EXPECT_TRUE(test::spinUntil([&] { return pool.spare()->isReady(); }, 30));
}

TEST(WebViewPool, PrewarmFillsAnEmptyPoolAndKeepsAFullOne)
{
  WebViewPool pool;
  pool.prewarm();
  ASSERT_TRUE(pool.hasSpare());
  const RenderView* spare = pool.spare();
  pool.prewarm();
  EXPECT_EQ(pool.spare(), spare);
  auto view = pool.dequeue();
  EXPECT_EQ(view.get(), spare);
}

TEST(WebViewPool, QuickDequeuesGiveDistinctViewsAndThenExactlyOneSpare)
{
  WebViewPool pool;
  pool.prewarm();
  const RenderView* spare = pool.spare();
  auto first = pool.dequeue();
  auto second = pool.dequeue();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.get(), spare);
  EXPECT_NE(first, second);
  ASSERT_TRUE(test::spinUntil([&] { return pool.hasSpare(); }, 2));
  const RenderView* refilled = pool.spare();
  EXPECT_NE(refilled, first.get());
  EXPECT_NE(refilled, second.get());
  // The second refill finds the slot full and leaves it alone.
  test::spinFor(0.3);
  EXPECT_EQ(pool.spare(), refilled);
}

TEST(WebViewPool, ARefillAfterThePoolIsGoneDoesNothing)
{
  auto pool = std::make_unique<WebViewPool>();
  auto view = pool->dequeue();
  pool.reset();
  test::spinFor(0.8); // the refill runs and finds no pool
  EXPECT_TRUE(view);
}

} // namespace
} // namespace orza
