#pragma once
// GitHub's emoji shortcodes, generated at build time from the pinned gemoji package
// (cmake/EmojiTable.mjs).

#include <cstddef>
#include <string_view>

namespace orza::EmojiTable {

struct Shortcode {
  std::string_view name; // without the colons
  const char* emoji;     // NUL-terminated UTF-8
};

// Sorted by name in byte order, each name once.
extern const Shortcode kShortcodes[];
extern const std::size_t kShortcodeCount;

} // namespace orza::EmojiTable
