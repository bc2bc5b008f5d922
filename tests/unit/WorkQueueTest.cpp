// The work queue's pool of threads: every job runs, off the main thread, several at once, and
// what a job holds goes once it has run.

#include "Support/WorkQueue.h"

#include "Support/MainQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace orza {
namespace {

// Jobs may outlive a test that gave up on them, so what they write into is shared with them.
TEST(WorkQueue, EveryJobRunsOffTheMainThread)
{
  constexpr int kJobs = 200;
  struct Seen {
    std::atomic<int> ran = 0;
    std::atomic<int> onMain = 0;
    std::mutex mutex;
    std::set<std::thread::id> threads;
  };
  auto seen = std::make_shared<Seen>();
  for (int i = 0; i < kJobs; ++i) {
    WorkQueue::submit([seen] {
      if (MainQueue::isMainThread())
        ++seen->onMain;
      {
        std::lock_guard lock(seen->mutex);
        seen->threads.insert(std::this_thread::get_id());
      }
      ++seen->ran;
    });
  }
  ASSERT_TRUE(test::spinUntil([&] { return seen->ran == kJobs; }, 30))
      << seen->ran << " of " << kJobs;
  EXPECT_EQ(seen->onMain, 0);
  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->threads.count(std::this_thread::get_id()), 0u);
}

// Two jobs that each wait for the other can only both finish if they run at the same time.
TEST(WorkQueue, RunsSeveralJobsAtOnce)
{
  struct Meeting {
    std::mutex mutex;
    std::condition_variable arrived;
    int present = 0;
    int met = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  for (int i = 0; i < 2; ++i) {
    WorkQueue::submit([meeting] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->present;
      meeting->arrived.notify_all();
      // Bounded, so that a pool running one job at a time fails this test instead of hanging.
      if (meeting->arrived.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return meeting->present == 2; }))
        ++meeting->met;
    });
  }
  ASSERT_TRUE(test::spinUntil(
      [&] {
        std::lock_guard lock(meeting->mutex);
        return meeting->met == 2;
      },
      30));
}

TEST(WorkQueue, AJobMaySubmitMoreAndHandItsResultToTheMainThread)
{
  struct Result {
    int value = 0;
    bool onMain = false;
  };
  auto result = std::make_shared<Result>();
  WorkQueue::submit([result] {
    WorkQueue::submit([result] {
      MainQueue::post([result] {
        result->onMain = MainQueue::isMainThread();
        result->value = 42;
      });
    });
  });
  ASSERT_TRUE(test::spinUntil([&] { return result->value == 42; }, 30));
  EXPECT_TRUE(result->onMain);
}

TEST(WorkQueue, WhatAJobHoldsGoesOnceItHasRun)
{
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  WorkQueue::submit([held = std::move(held), ran] { *ran = *held == 0; });
  ASSERT_TRUE(test::spinUntil([&] { return *ran && watch.expired(); }, 30));
}

} // namespace
} // namespace orza
