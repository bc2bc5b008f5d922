#include "Render/LocalFileSchemeHandler.h"

#include "Render/OrzaURL.h"
#include "Support/GRefGtk.h"
#include "Support/MainQueue.h"
#include "Support/WorkQueue.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orza {

namespace {

constexpr char fallbackMIMEType[] = "application/octet-stream";

GError* errnoError(int code, const std::string& path)
{
  return g_error_new(G_IO_ERROR, g_io_error_from_errno(code), "%s: %s", path.c_str(),
                     g_strerror(code));
}

} // namespace

struct LocalFileSchemeHandler::ReadOutcome {
  GRef<GBytes> bytes;
  GErrorPtr error;
  std::string mimeType;
};

namespace {

// Anything but a regular file fails: a folder cannot be served, and opening or reading a
// FIFO or a device ("/dev/zero" is one relative link away from any document) could block the
// worker for ever, read without end, or have an effect of its own (a serial line, a tape).
GError* notRegularFileError(const struct stat& info, const std::string& path)
{
  if (S_ISDIR(info.st_mode))
    return g_error_new(G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY, "%s: %s", path.c_str(),
                       g_strerror(EISDIR));
  if (!S_ISREG(info.st_mode))
    return g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_REGULAR_FILE, "%s: Not a regular file",
                       path.c_str());
  return nullptr;
}

// Reads a whole file that fstat has shown to be regular. A file that grows meanwhile is cut
// at the size it had; one that shrinks ends where it ends.
//
// The bytes are copied into memory here instead of being mapped: a mapping would move the
// disk reads to the main thread, where the engine drains the stream, and a file truncated by
// another program while mapped would kill the process with SIGBUS.
void readOpenFile(int fd, gsize size, const std::string& path, GRef<GBytes>& bytes,
                  GErrorPtr& error)
{
  auto* buffer = static_cast<char*>(g_try_malloc(size ? size : 1));
  if (!buffer) {
    error.reset(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NO_SPACE, "%s: Not enough memory", path.c_str()));
    return;
  }
  // In slices, yielding between them: a worker woken by the main thread tends to be put on
  // its processor and, copying a large file in one go, would keep the main thread off it for
  // milliseconds.
  constexpr gsize slice = 256 << 10;
  gsize done = 0;
  while (done < size) {
    if (done > 0)
      sched_yield();
    ssize_t n = read(fd, buffer + done, std::min(size - done, slice));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error.reset(errnoError(errno, path));
      g_free(buffer);
      return;
    }
    if (n == 0)
      break;
    done += static_cast<gsize>(n);
  }
  bytes = adoptGRef(g_bytes_new_take(buffer, done));
}

// Worker thread. The path is checked before it is opened, so that nothing but a regular file
// is ever opened, and again on the open descriptor, in case it was replaced in between; the
// open is non-blocking so that even then a FIFO cannot hang it.
void readRegularFile(const std::string& path, GRef<GBytes>& bytes, GErrorPtr& error)
{
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error.reset(errnoError(errno, path));
    return;
  }
  if (GError* refused = notRegularFileError(info, path)) {
    error.reset(refused);
    return;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error.reset(errnoError(errno, path));
    return;
  }
  if (fstat(fd, &info) != 0)
    error.reset(errnoError(errno, path));
  else if (GError* refused = notRegularFileError(info, path))
    error.reset(refused);
  else
    readOpenFile(fd, static_cast<gsize>(info.st_size), path, bytes, error);
  close(fd);
}

} // namespace

std::string LocalFileSchemeHandler::baseURL(std::string_view documentPath)
{
  auto slash = documentPath.rfind('/');
  if (documentPath.empty() || documentPath.front() != '/' || slash == std::string_view::npos)
    return "orza://doc/";
  // Runs of "/" name the same folder as one; keeping them would put an empty segment into
  // every resolved URL.
  std::string folder;
  for (char c : documentPath.substr(0, slash + 1))
    if (c != '/' || folder.empty() || folder.back() != '/')
      folder.push_back(c);
  return "orza://doc" + OrzaURL::encodePath(folder);
}

std::optional<std::string> LocalFileSchemeHandler::filePath(std::string_view url)
{
  auto parts = OrzaURL::parse(url);
  if (!parts || parts->scheme != "orza" || !parts->hasAuthority || parts->host != "doc")
    return std::nullopt;
  auto path = OrzaURL::decodePercent(parts->path);
  if (!path)
    return std::nullopt;
  if (path->empty() || path->front() != '/')
    path->insert(path->begin(), '/');
  return path;
}

std::optional<std::string> LocalFileSchemeHandler::fileURL(std::string_view url)
{
  auto path = filePath(url);
  if (!path)
    return std::nullopt;
  return OrzaURL::fileURLForPath(*path);
}

std::string LocalFileSchemeHandler::mimeType(std::string_view path)
{
  std::string extension = OrzaURL::pathExtension(path);
  if (extension.empty())
    return fallbackMIMEType;
  // Only the extension decides, so a name made of it alone is asked about; the whole name
  // would also match whole-name patterns such as "Makefile" or "README*".
  std::string name = "file." + extension;
  gboolean uncertain = FALSE;
  GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
  if (!type)
    return fallbackMIMEType;
  GCharPtr mime(g_content_type_get_mime_type(type.get()));
  if (!mime || !*mime)
    return fallbackMIMEType;
  std::string result = mime.get();
  // Content types here are plain MIME types; cut any parameter defensively.
  if (auto semicolon = result.find(';'); semicolon != std::string::npos)
    result.erase(semicolon);
  return result;
}

LocalFileSchemeHandler& LocalFileSchemeHandler::shared()
{
  // Never destroyed: replies queued to the main loop may still refer to it at exit.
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
  std::int64_t started = g_get_monotonic_time();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = uri ? filePath(uri) : std::nullopt;
  if (!path) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "Unsupported URL"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    noteStretch(started);
    return;
  }

  std::uint64_t id = nextID_++;
  active_.emplace(id, GRef<GObject>(G_OBJECT(request)));
  WorkQueue::submit([id, path = std::move(*path)] {
    auto outcome = std::make_shared<ReadOutcome>();
    readRegularFile(path, outcome->bytes, outcome->error);
    if (!outcome->error)
      outcome->mimeType = mimeType(path);
    MainQueue::post([id, outcome] { shared().finish(id, *outcome); });
  });
  noteStretch(started);
}

void LocalFileSchemeHandler::finish(std::uint64_t id, const ReadOutcome& outcome)
{
  auto entry = active_.find(id);
  if (entry == active_.end())
    return;
  std::int64_t started = g_get_monotonic_time();
  GRef<GObject> held = std::move(entry->second);
  active_.erase(entry);
  auto* request = WEBKIT_URI_SCHEME_REQUEST(held.get());

  if (outcome.error) {
    webkit_uri_scheme_request_finish_error(request, outcome.error.get());
    noteStretch(started);
    return;
  }

  // The stream shares the bytes; nothing is copied on the main thread.
  gsize size = g_bytes_get_size(outcome.bytes.get());
  GRef<GInputStream> stream = adoptGRef(g_memory_input_stream_new_from_bytes(outcome.bytes.get()));
  GRef<WebKitURISchemeResponse> response =
      adoptGRef(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), outcome.mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", outcome.mimeType.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  noteStretch(started);
}

} // namespace orza
