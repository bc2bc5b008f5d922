#pragma once
// The private "orza" scheme: document base URLs, the mapping of "orza://doc/…" URLs back to
// local files, and the handler that serves those files to the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Support/GRef.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace orza {

class LocalFileSchemeHandler {
public:
  // "orza://doc/" + the percent-encoded folder of the document at `documentPath` (absolute
  // file-system path) + "/". Pure.
  static std::string baseURL(std::string_view documentPath);
  // The "file://" URL named by an "orza://doc/…" URL (query and fragment dropped), or absent
  // for any other scheme or host. Pure.
  static std::optional<std::string> fileURL(std::string_view url);
  // The decoded absolute path behind fileURL(url); absent exactly when fileURL is. Pure.
  static std::optional<std::string> filePath(std::string_view url);
  // The MIME type served for the file at `path`, from its extension alone (the contents are
  // never looked at); "application/octet-stream" when the extension is unknown or missing.
  // Never carries a charset. Any thread.
  static std::string mimeType(std::string_view path);

  // The shared handler; registering it on a web context is WebContext's job.
  static LocalFileSchemeHandler& shared();

  // Begins answering one request of the web engine. Main thread. The file is read on the
  // WorkQueue; the answer (or the read error) is given back on the main thread. A URL that
  // fileURL does not map fails at once.
  void start(WebKitURISchemeRequest* request);

  // Requests started and not yet answered. Main thread.
  std::size_t pendingCount() const { return active_.size(); }
  // The longest time one call of the handler kept the main thread since the last take, in
  // microseconds (for the benchmark). Main thread.
  std::int64_t takeLongestStretchMicros();

private:
  LocalFileSchemeHandler() = default;
  struct ReadOutcome;
  void finish(std::uint64_t id, const ReadOutcome& outcome);
  void noteStretch(std::int64_t startedMicros);

  // Holds each request until its answer is sent, so the request cannot go away while its
  // read runs; only the main thread touches it. The worker knows its request by number only
  // and never holds a reference, so the last unref of a request never happens off the main
  // thread.
  std::unordered_map<std::uint64_t, GRef<GObject>> active_;
  std::uint64_t nextID_ = 1;
  std::int64_t longestStretchMicros_ = 0;
};

} // namespace orza
