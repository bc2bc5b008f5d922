/*
 * Moves each submitted closure into a heap-allocated job and pushes it to one shared GLib thread
 * pool, whose worker runs the job and then frees it.
 */
#include "Support/WorkQueue.h"

#include <glib.h>

#include <algorithm>
#include <mutex>

namespace orza::WorkQueue {

namespace {

struct Job {
  std::function<void()> run;
};

void runJob(gpointer data, gpointer)
{
  auto* job = static_cast<Job*>(data);
  job->run();
  delete job;
}

GThreadPool* pool()
{
  // Built by the first submit, and only once even if several threads race to it.
  static GThreadPool* shared = [] {
    // On a single processor this still gives 2, so one long job does not block the next.
    int threads = std::max(2, static_cast<int>(g_get_num_processors()));
    return g_thread_pool_new(runJob, nullptr, threads, FALSE, nullptr);
  }();
  return shared;
}

} // namespace

void submit(std::function<void()> job)
{
  g_thread_pool_push(pool(), new Job{std::move(job)}, nullptr);
}

} // namespace orza::WorkQueue
