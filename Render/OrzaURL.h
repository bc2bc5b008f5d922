#pragma once
// The small amount of URL handling that the "orza" scheme and link routing need, kept apart
// from any toolkit so that it can be tested and fuzzed directly. Pure; any thread.
//
// GUri is not used on purpose: it lower-cases the scheme, and the "orza" scheme and its host
// are compared exactly as written.

#include <optional>
#include <string>
#include <string_view>

namespace orza::OrzaURL {

// The parts of an absolute URL "scheme:[//authority]path[?query][#fragment]", as written
// (nothing decoded, nothing lower-cased). `host` is the authority without user information
// and port; `hasAuthority` tells "file:///x" (empty host) from "mailto:x" (no authority).
struct Parts {
  std::string scheme;
  bool hasAuthority = false;
  std::string host;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Absent when `url` has no valid scheme.
std::optional<Parts> parse(std::string_view url);

// Percent-encodes a file-system path as a URL path: the bytes of RFC 3986's path characters
// (unreserved, sub-delimiters, ":", "@" and "/") stay, every other byte becomes "%XX" with
// upper-case hexadecimal digits.
std::string encodePath(std::string_view path);

// Decodes "%XX" escapes. A "%" that does not start a valid escape is kept as written, as web
// engines do. Absent when the result would hold a NUL byte, which no file path can contain.
std::optional<std::string> decodePercent(std::string_view text);

// The extension of the last path component (the text after its last "."), case unchanged;
// empty when there is none. `path` is a URL path or a file-system path.
std::string pathExtension(std::string_view path);

// "file://" + encodePath(path) for an absolute path.
std::string fileURLForPath(std::string_view path);

// The decoded, absolute file-system path of a "file:" URL whose host is empty or "localhost"
// (query and fragment dropped); absent for anything else. The scheme is matched without regard
// to case, like every other scheme but "orza".
std::optional<std::string> pathOfFileURL(std::string_view url);

} // namespace orza::OrzaURL
