#pragma once
// Bytes to document text: the one place where a file's bytes become text.

#include <string>
#include <string_view>

namespace orza::TextDecoding {

// Decodes a whole file. Never fails: a UTF-16 byte-order mark selects UTF-16 (the empty text if
// that decoding fails), then strict UTF-8 (after dropping a UTF-8 mark), then encoding
// detection over the whole body, then lossy UTF-8. The result is UTF-8.
std::string decode(std::string_view data);

} // namespace orza::TextDecoding
