#pragma once
// Serves the files behind "orza://doc/…" URLs (see LocalFileURL) to the page: each request is
// read on the work queue and answered on the main thread. The program's own files behind
// "orza://app/…" URLs (see AppResourceURL) are answered at once.

#include "Render/GRefWebKit.h"

#include <cstdint>
#include <unordered_map>

namespace orza {

class LocalFileSchemeHandler {
public:
  // The shared handler; registering it on a web context is WebContext's job. It lives as long
  // as the process: replies queued to the main loop may still refer to it at exit.
  static LocalFileSchemeHandler& shared();

  // Begins answering one request of the web engine. Main thread. The file is read on the
  // WorkQueue; the answer (or the read error) is given back on the main thread. A URL that
  // neither LocalFileURL nor AppResourceURL maps fails at once.
  void start(WebKitURISchemeRequest* request);

  // Requests started and not yet answered. Main thread.
  std::size_t pendingCount() const { return active_.size(); }
  // The longest time one call of the handler kept the main thread since the last take, in
  // microseconds (for the benchmark). Main thread.
  std::int64_t takeLongestStretchMicros();

  struct ReadOutcome;

private:
  LocalFileSchemeHandler() = default;
  void finish(std::uint64_t id, ReadOutcome& outcome);
  void noteStretch(std::int64_t startedMicros);

  // Holds each request until its answer is sent, so the request cannot go away while its read
  // runs; only the main thread touches it. The worker knows its request by number only and
  // never holds a reference, so the last unref of a request never happens off the main thread.
  std::unordered_map<std::uint64_t, GRef<WebKitURISchemeRequest>> active_;
  std::uint64_t nextID_ = 1;
  std::int64_t longestStretchMicros_ = 0;
};

} // namespace orza
