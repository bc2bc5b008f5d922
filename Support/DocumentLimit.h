#pragma once
// The largest document Orza takes, in bytes: of the file when it is opened or reloaded, and of
// its text when it is converted. Past it a window shows why instead of the document, and
// orza-render refuses the file; neither reads it.
//
// It is the converter's bound: cmark-gfm aborts the process when one of its buffers would pass
// 1 GiB, and escaping can grow text up to six times.

#include <cstdint>

namespace orza {

inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t(128) << 20;

} // namespace orza
