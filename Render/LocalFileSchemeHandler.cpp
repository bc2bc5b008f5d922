#include "Render/LocalFileSchemeHandler.h"

#include "Render/AppResourceURL.h"
#include "Render/LocalFileURL.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"
#include "Support/RegularFile.h"
#include "Support/WorkQueue.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace orza {

struct LocalFileSchemeHandler::ReadOutcome {
  GRef<GBytes> bytes;
  GErrorPtr error;
  std::string mimeType;
};

namespace {

// Anything but a regular file fails: a folder cannot be served, and opening or reading a FIFO
// or a device ("/dev/zero" is one relative link away from any document) could block the worker
// for ever, read without end, or have an effect of its own (a serial line, a tape).
GError* readError(const RegularFile::Result& read, const std::string& path)
{
  switch (read.status) {
  case RegularFile::Status::Read:
    return nullptr;
  case RegularFile::Status::IsDirectory:
    return g_error_new(G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY, "%s: %s", path.c_str(),
                       g_strerror(EISDIR));
  case RegularFile::Status::NotRegular:
    return g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_REGULAR_FILE, "%s: Not a regular file",
                       path.c_str());
  case RegularFile::Status::NoMemory:
  case RegularFile::Status::TooLarge:
    return g_error_new(G_IO_ERROR, G_IO_ERROR_NO_SPACE, "%s: Not enough memory", path.c_str());
  case RegularFile::Status::SystemError:
    break;
  }
  return g_error_new(G_IO_ERROR, g_io_error_from_errno(read.error), "%s: %s", path.c_str(),
                     g_strerror(read.error));
}

// The bytes are copied into memory on the worker instead of being mapped: a mapping would move
// the disk reads to the main thread, where the engine drains the stream.
GRef<GBytes> takeBytes(std::string bytes)
{
  auto* held = new std::string(std::move(bytes));
  return adoptGRef(g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      held));
}

// The stream shares the bytes; nothing is copied on the main thread.
void respond(WebKitURISchemeRequest* request, GBytes* bytes, const std::string& mimeType,
             const std::string& policy = {})
{
  gsize size = g_bytes_get_size(bytes);
  GRef<GInputStream> stream = adoptGRef(g_memory_input_stream_new_from_bytes(bytes));
  GRef<WebKitURISchemeResponse> response =
      adoptGRef(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mimeType.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  if (!policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

LocalFileSchemeHandler& LocalFileSchemeHandler::shared()
{
  static auto* handler = new LocalFileSchemeHandler;
  return *handler;
}

void LocalFileSchemeHandler::noteStretch(std::int64_t startedMicros)
{
  longestStretchMicros_ = std::max(longestStretchMicros_, g_get_monotonic_time() - startedMicros);
}

std::int64_t LocalFileSchemeHandler::takeLongestStretchMicros()
{
  return std::exchange(longestStretchMicros_, 0);
}

void LocalFileSchemeHandler::start(WebKitURISchemeRequest* request)
{
  g_assert(MainQueue::isMainThread());
  Log::signposter().event("scheme-request");
  std::int64_t started = g_get_monotonic_time();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The program's own files are in its data already: answered at once.
  if (auto resource = uri ? AppResourceURL::lookup(uri) : std::nullopt) {
    respond(request, resource->bytes.get(), resource->mimeType, resource->policy);
    noteStretch(started);
    return;
  }
  auto path = uri ? LocalFileURL::filePath(uri) : std::nullopt;
  if (!path) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "Unsupported URL"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    noteStretch(started);
    return;
  }

  std::uint64_t id = nextID_++;
  active_.emplace(id, GRef<WebKitURISchemeRequest>(request));
  WorkQueue::submit([id, path = std::move(*path)] {
    auto outcome = std::make_shared<ReadOutcome>();
    RegularFile::Options options;
    options.yieldBetweenSlices = true;
    RegularFile::Result read = RegularFile::read(path, options);
    outcome->error.reset(readError(read, path));
    if (!outcome->error) {
      outcome->bytes = takeBytes(std::move(read.bytes));
      outcome->mimeType = LocalFileURL::mimeType(path);
    }
    MainQueue::post([id, outcome] { shared().finish(id, *outcome); });
  });
  noteStretch(started);
}

void LocalFileSchemeHandler::finish(std::uint64_t id, ReadOutcome& outcome)
{
  auto entry = active_.find(id);
  if (entry == active_.end())
    return;
  std::int64_t started = g_get_monotonic_time();
  GRef<WebKitURISchemeRequest> request = std::move(entry->second);
  active_.erase(entry);

  if (outcome.error) {
    webkit_uri_scheme_request_finish_error(request.get(), outcome.error.get());
    noteStretch(started);
    return;
  }

  respond(request.get(), outcome.bytes.get(), outcome.mimeType);
  Log::signposter().event("scheme-answered");
  noteStretch(started);
}

} // namespace orza
