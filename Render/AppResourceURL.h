#pragma once
// The "orza" scheme's URLs for the program's own files: the few compiled-in resources a page may
// load from "orza://app/", which are KaTeX's style sheet and fonts under "orza://app/katex/" and
// the typesetting worker's script, "orza://app/workers/katex.js". Every other "orza://app/" URL
// names nothing. Any thread.

#include "Support/GRef.h"

#include <optional>
#include <string>
#include <string_view>

namespace orza::AppResourceURL {

struct Resource {
  GRef<GBytes> bytes; // the program's own data, not a copy
  std::string mimeType;
  // The Content-Security-Policy the response carries, or empty: a worker's script brings the
  // worker's own policy.
  std::string policy;
};

// The resource `url` names (query and fragment ignored), or absent. The path is matched as
// written, without decoding: a served file has exactly one URL.
std::optional<Resource> lookup(std::string_view url);

} // namespace orza::AppResourceURL
