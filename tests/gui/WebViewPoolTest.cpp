// The pool on the real main loop: one spare at most, refilled 0.6 s after each hand-out,
// unless a window's first page still holds the refill back.

#include "Render/WebViewPool.h"
#include "Render/RenderView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace orza {
namespace {

// The refill's delay after a hand-out, as the pool's header gives it. A timer of the test armed
// after the hand-out with this delay fires after the refill's, so once it has, the refill ran.
constexpr double kRefillDelay = 0.6;

TEST(WebViewPool, DequeueOnAnEmptyPoolMakesAViewAndRefillsLater)
{
  WebViewPool pool;
  auto view = pool.dequeue();
  ASSERT_TRUE(view);
  EXPECT_FALSE(pool.hasSpare());
  // Not as soon as the loop turns: the refill waits for its timer.
  test::waitForPostedJobs();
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
  test::waitOutTimers(kRefillDelay);
  EXPECT_EQ(pool.spare(), refilled);
}

TEST(WebViewPool, ARefillAfterThePoolIsGoneDoesNothing)
{
  auto pool = std::make_unique<WebViewPool>();
  auto view = pool->dequeue();
  pool.reset();
  test::waitOutTimers(kRefillDelay); // the refill has run and found no pool
  EXPECT_TRUE(view);
}

TEST(WebViewPool, AHeldRefillWaitsForTheLastTokenAndThenRuns)
{
  WebViewPool pool;
  auto first = pool.holdRefills();
  auto second = pool.holdRefills();
  auto view = pool.dequeue();
  test::waitOutTimers(kRefillDelay); // the refill has come due
  EXPECT_FALSE(pool.hasSpare());
  first.reset();
  // A released token posts the refill it held back; this one was not the last.
  test::waitForPostedJobs();
  EXPECT_FALSE(pool.hasSpare());
  second.reset();
  EXPECT_TRUE(test::spinUntil([&] { return pool.hasSpare(); }, 1));
}

TEST(WebViewPool, AHoldWithNothingDueStartsNothing)
{
  WebViewPool pool;
  pool.holdRefills().reset();
  test::waitForPostedJobs();
  EXPECT_FALSE(pool.hasSpare());
}

TEST(WebViewPool, AHoldNeverKeepsThePoolEmptyForGood)
{
  WebViewPool pool;
  auto hold = pool.holdRefills();
  auto view = pool.dequeue();
  EXPECT_TRUE(test::spinUntil([&] { return pool.hasSpare(); }, 8));
  // Released after the forced refill: nothing more is made.
  const RenderView* spare = pool.spare();
  hold.reset();
  test::waitForPostedJobs();
  EXPECT_EQ(pool.spare(), spare);
}

TEST(WebViewPool, EverySpareMadeAfterSetPrepareIsPrepared)
{
  WebViewPool pool;
  pool.prewarm();
  std::vector<const RenderView*> prepared;
  pool.setPrepare([&](RenderView& view) { prepared.push_back(&view); });
  EXPECT_TRUE(prepared.empty()); // the spare already there is left as it was
  auto cold = pool.dequeue();
  ASSERT_TRUE(test::spinUntil([&] { return pool.hasSpare(); }, 2));
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(prepared[0], pool.spare());
  auto prepareNext = pool.dequeue();
  pool.prewarm();
  ASSERT_EQ(prepared.size(), 2u);
  EXPECT_EQ(prepared[1], pool.spare());
}

} // namespace
} // namespace orza
