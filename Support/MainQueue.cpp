/*
 * Runs work on the main thread by attaching GLib sources to the default main context. post and
 * after give each source its own heap Job, freed with the source; sync builds on post and blocks.
 * Timer instead keeps its state itself, so it can withdraw the source.
 */
#include "Support/MainQueue.h"

#include <glib.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace orza::MainQueue {

namespace {

// Static initialisation runs on the thread that loads the program, which is the main thread.
const std::thread::id mainThreadId = std::this_thread::get_id();

struct Job {
  std::function<void()> run;
};

gboolean runJobOnce(gpointer data)
{
  static_cast<Job*>(data)->run();
  return G_SOURCE_REMOVE;
}

void deleteJob(gpointer data)
{
  delete static_cast<Job*>(data);
}

guint milliseconds(double seconds)
{
  // Written as a negation so that NaN also gives 0; 0.6 s becomes 600.
  if (!(seconds > 0))
    return 0;
  return static_cast<guint>(std::lround(seconds * 1000.0));
}

} // namespace

bool isMainThread()
{
  return std::this_thread::get_id() == mainThreadId;
}

void post(std::function<void()> job)
{
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where steady default-priority work could hold the job
  // back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runJobOnce, new Job{std::move(job)}, deleteJob);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void sync(const std::function<void()>& job)
{
  // Waiting here for a posted job would deadlock, as this thread is the one that runs it.
  if (isMainThread()) {
    job();
    return;
  }
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  post([&] {
    job();
    std::lock_guard lock(mutex);
    finished = true;
    // Notified under the lock, so the waiter cannot return and destroy the condition variable, a
    // local of its stack, during the call.
    done.notify_one();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return finished; });
}

void after(double seconds, std::function<void()> job)
{
  GSource* source = g_timeout_source_new(milliseconds(seconds));
  g_source_set_callback(source, runJobOnce, new Job{std::move(job)}, deleteJob);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

struct Timer::State {
  guint sourceId = 0;
  std::function<void()> job;
};

namespace {
gboolean fireTimer(gpointer data)
{
  auto* state = static_cast<Timer::State*>(data);
  // Cleared before the job runs, so a cancel from inside it does not remove the source being
  // dispatched.
  state->sourceId = 0;
  // Move the job out first: it may destroy or re-arm the timer that owns this state.
  auto job = std::move(state->job);
  state->job = nullptr;
  // The state may be gone once this returns, so nothing after it may touch it.
  job();
  return G_SOURCE_REMOVE;
}
} // namespace

Timer::Timer(double seconds, std::function<void()> job) : state_(std::make_unique<State>())
{
  state_->job = std::move(job);
  state_->sourceId = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(seconds), fireTimer,
                                        state_.get(), nullptr);
}

Timer::Timer() = default;
Timer::Timer(Timer&& other) noexcept = default;

Timer& Timer::operator=(Timer&& other) noexcept
{
  if (this != &other) {
    // Must come before the move, which frees the old state while its source could still point to
    // it.
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer::~Timer()
{
  cancel();
}

void Timer::cancel()
{
  if (state_ && state_->sourceId) {
    g_source_remove(state_->sourceId);
    state_->sourceId = 0;
    state_->job = nullptr;
  }
}

bool Timer::pending() const
{
  return state_ && state_->sourceId != 0;
}

} // namespace orza::MainQueue
