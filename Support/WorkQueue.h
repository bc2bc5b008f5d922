#pragma once
// The process-wide pool of worker threads for work that must stay off the main thread
// (document decoding, Markdown conversion, file reads for the page). Every job runs to its
// end; nothing is cancelled.

#include <functional>

namespace orza::WorkQueue {

void submit(std::function<void()> job);

} // namespace orza::WorkQueue
