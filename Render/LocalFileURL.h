#pragma once
// The "orza" scheme's URLs for local files: a document's base URL, and the mapping of
// "orza://doc/…" URLs back to the files they name. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace orza::LocalFileURL {

// "orza://doc/" + the percent-encoded folder of the document at `documentPath` (absolute
// file-system path) + "/"; "orza://doc/" for anything else.
std::string baseURL(std::string_view documentPath);

// The "file://" URL named by an "orza://doc/…" URL (query and fragment dropped), or absent for
// any other scheme or host.
std::optional<std::string> fileURL(std::string_view url);

// The decoded absolute path behind fileURL(url); absent exactly when fileURL is.
std::optional<std::string> filePath(std::string_view url);

// The MIME type served for the file at `path`, from its extension alone (the contents are
// never looked at); "application/octet-stream" when the extension is unknown or missing.
// Never carries a charset.
std::string mimeType(std::string_view path);

} // namespace orza::LocalFileURL
