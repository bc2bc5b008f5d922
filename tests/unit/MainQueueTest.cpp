// The main queue on the real GLib main context: jobs from any thread run on the main thread in
// order, sync waits for its job, and timers fire once, late rather than early, and never after
// they were cancelled, moved over or destroyed.

#include "Support/MainQueue.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace orza {
namespace {

// A delay short enough to keep the tests quick and long enough that a job run too early would be
// seen: timers never fire before their delay.
constexpr double kDelay = 0.05;

TEST(MainQueue, KnowsTheMainThread)
{
  EXPECT_TRUE(MainQueue::isMainThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = MainQueue::isMainThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(MainQueue, PostedJobsRunOnTheMainThreadInTheOrderTheyWerePosted)
{
  std::vector<int> order;
  std::atomic<bool> allOnMain = true;
  auto record = [&](int n) {
    return [&, n] {
      allOnMain = allOnMain && MainQueue::isMainThread();
      order.push_back(n);
    };
  };
  MainQueue::post(record(1));
  // From another thread, between two posts of this one.
  std::thread([&] { MainQueue::post(record(2)); }).join();
  MainQueue::post(record(3));
  // Not inside post: only once the loop turns.
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(test::spinUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(allOnMain);
}

TEST(MainQueue, APostedJobIsReleasedOnceItHasRun)
{
  auto held = std::make_shared<int>(0);
  MainQueue::post([held] { ++*held; });
  EXPECT_EQ(held.use_count(), 2);
  test::waitForPostedJobs();
  EXPECT_EQ(*held, 1);
  EXPECT_EQ(held.use_count(), 1);
}

TEST(MainQueue, SyncRunsAtOnceOnTheMainThreadAndWaitsForTheJobFromAnother)
{
  bool ran = false;
  MainQueue::sync([&] { ran = true; });
  EXPECT_TRUE(ran); // on the main thread, before sync returns

  // From a worker: the job runs on the main thread, and sync returns only after it. The main
  // thread turns its loop meanwhile, as it must for the worker to get on.
  std::atomic<bool> jobOnMain = false;
  std::atomic<bool> jobDone = false;
  std::atomic<bool> doneWhenSyncReturned = false;
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    MainQueue::sync([&] {
      jobOnMain = MainQueue::isMainThread();
      jobDone = true;
    });
    doneWhenSyncReturned = jobDone.load();
    returned = true;
  });
  ASSERT_TRUE(test::spinUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(jobOnMain);
  EXPECT_TRUE(doneWhenSyncReturned);
}

// The main context's clock, on which its timers count. The loop reads the real clock once a turn
// and keeps that reading until the next, so a delay is measured from here, not from now.
gint64 loopTime()
{
  GSource* probe = g_idle_source_new();
  g_source_attach(probe, nullptr);
  const gint64 now = g_source_get_time(probe);
  g_source_destroy(probe);
  g_source_unref(probe);
  return now;
}

TEST(MainQueue, AfterRunsOnceNoSoonerThanItsDelay)
{
  const gint64 start = loopTime();
  int runs = 0;
  gint64 ranAt = 0;
  MainQueue::after(kDelay, [&] {
    ++runs;
    ranAt = g_get_monotonic_time();
  });
  ASSERT_TRUE(test::spinUntil([&] { return runs > 0; }));
  EXPECT_GE(ranAt - start, static_cast<gint64>(kDelay * 1e6));
  // A timer armed now with the same delay fires after a second run of the job would have.
  test::waitOutTimers(kDelay);
  EXPECT_EQ(runs, 1);
}

TEST(MainQueueTimer, FiresOnceAndIsPendingUntilThen)
{
  int runs = 0;
  MainQueue::Timer timer(kDelay, [&] { ++runs; });
  EXPECT_TRUE(timer.pending());
  ASSERT_TRUE(test::spinUntil([&] { return runs > 0; }));
  EXPECT_FALSE(timer.pending());
  test::waitOutTimers(kDelay);
  EXPECT_EQ(runs, 1);

  MainQueue::Timer idle;
  EXPECT_FALSE(idle.pending());
  idle.cancel(); // nothing to cancel
  EXPECT_FALSE(idle.pending());
}

// Each way a timer can be stopped before it fires: the job never runs, and what it holds goes at
// once. A timer of the test armed afterwards with the same delay fires after the stopped one
// would have.
TEST(MainQueueTimer, NeverRunsAfterItWasCancelledMovedOverOrDestroyed)
{
  struct Case {
    const char* name;
    void (*stop)(std::optional<MainQueue::Timer>& timer);
  };
  const Case cases[] = {
      {"cancelled", [](std::optional<MainQueue::Timer>& t) { t->cancel(); }},
      {"destroyed", [](std::optional<MainQueue::Timer>& t) { t.reset(); }},
      {"assigned another timer",
       [](std::optional<MainQueue::Timer>& t) { *t = MainQueue::Timer(); }},
      {"cancelled twice",
       [](std::optional<MainQueue::Timer>& t) {
         t->cancel();
         t->cancel();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    auto held = std::make_shared<int>(0);
    std::optional<MainQueue::Timer> timer;
    timer.emplace(kDelay, [&runs, held] { ++runs; });
    c.stop(timer);
    EXPECT_FALSE(timer && timer->pending());
    EXPECT_EQ(held.use_count(), 1);
    test::waitOutTimers(kDelay);
    EXPECT_EQ(runs, 0);
  }
}

TEST(MainQueueTimer, AMovedTimerFiresOnceFromItsNewPlace)
{
  int runs = 0;
  MainQueue::Timer first(kDelay, [&] { ++runs; });
  MainQueue::Timer second(std::move(first));
  EXPECT_FALSE(first.pending());
  EXPECT_TRUE(second.pending());
  first.cancel(); // the moved-from timer no longer reaches the job

  // Assigning over a pending timer stops its job and takes the other's.
  int replacedRuns = 0;
  MainQueue::Timer third(kDelay, [&] { ++replacedRuns; });
  third = std::move(second);
  EXPECT_TRUE(third.pending());
  EXPECT_FALSE(second.pending());

  ASSERT_TRUE(test::spinUntil([&] { return runs > 0; }));
  test::waitOutTimers(kDelay);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(replacedRuns, 0);
}

TEST(MainQueueTimer, ItsJobMayArmItAgainOrDestroyIt)
{
  // Re-armed from inside its own job: the new job runs, once.
  int runs = 0;
  MainQueue::Timer timer;
  bool pendingAfterRearm = false;
  timer = MainQueue::Timer(kDelay, [&] {
    ++runs;
    timer = MainQueue::Timer(kDelay, [&] { ++runs; });
    pendingAfterRearm = timer.pending();
  });
  ASSERT_TRUE(test::spinUntil([&] { return runs == 2; }));
  EXPECT_TRUE(pendingAfterRearm);
  EXPECT_FALSE(timer.pending());
  test::waitOutTimers(kDelay);
  EXPECT_EQ(runs, 2);

  // Destroyed by its own job, which goes on running after that (its captures are its own).
  auto owned = std::make_unique<MainQueue::Timer>();
  auto held = std::make_shared<int>(0);
  bool finished = false;
  *owned = MainQueue::Timer(kDelay, [&owned, &finished, held] {
    owned.reset();
    finished = *held == 0;
  });
  ASSERT_TRUE(test::spinUntil([&] { return finished; }));
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(held.use_count(), 1);
}

} // namespace
} // namespace orza
