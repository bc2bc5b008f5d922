#pragma once
// The private "orza" scheme: document base URLs, the mapping of "orza://doc/…" URLs back to
// local files, and the handler that serves those files to the page.

#include <optional>
#include <string>
#include <string_view>

namespace orza {

class LocalFileSchemeHandler {
public:
  // "orza://doc/" + the percent-encoded folder of the document at `documentPath` (absolute
  // file-system path) + "/". Pure.
  static std::string baseURL(std::string_view documentPath);
  // The "file://" URL named by an "orza://doc/…" URL (query and fragment dropped), or absent
  // for any other scheme or host. Pure.
  static std::optional<std::string> fileURL(std::string_view url);

  // The shared handler; registering it on a web context is WebContext's job.
  static LocalFileSchemeHandler& shared();
};

} // namespace orza
