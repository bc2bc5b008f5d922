#pragma once
// The "orza" scheme's URLs for the program's own files: the few compiled-in resources a page may
// load from "orza://app/", which are KaTeX's style sheet and fonts under "orza://app/katex/".
// Every other "orza://app/" URL names nothing. Any thread.

#include "Support/GRef.h"

#include <optional>
#include <string>
#include <string_view>

namespace orza::AppResourceURL {

struct Resource {
  GRef<GBytes> bytes; // the program's own data, not a copy
  std::string mimeType;
};

// The resource `url` names (query and fragment ignored), or absent. The path is matched as
// written, without decoding: a served file has exactly one URL.
std::optional<Resource> lookup(std::string_view url);

} // namespace orza::AppResourceURL
