#pragma once
// Bytes to document text: the one place where a file's bytes become text.

#include <string>
#include <string_view>

namespace orza::TextDecoding {

// Decodes a whole file. Never fails: a UTF-16 byte-order mark selects UTF-16 (the empty text if
// that decoding fails), then strict UTF-8 (after dropping a UTF-8 mark), then encoding
// detection over the whole body, then lossy UTF-8. The result is UTF-8.
std::string decode(std::string_view data);
// The same, taking the bytes over: well-formed UTF-8 (the usual file) comes back in the same
// buffer instead of a copy, which for a large file saves its size in memory and a pass over it.
std::string decode(std::string&& data);

// Whether the bytes are well-formed UTF-8 by the Unicode Standard's definition (no overlong
// forms, no surrogates, nothing above U+10FFFF, no truncated sequence; NUL is allowed).
bool isWellFormedUTF8(std::string_view bytes);

// The bytes as UTF-8 with one U+FFFD for each maximal subpart of an ill-formed sequence.
std::string lossyUTF8(std::string_view bytes);

} // namespace orza::TextDecoding
