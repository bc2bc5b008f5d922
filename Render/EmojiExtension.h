#pragma once
// GitHub's emoji shortcodes: ":name:" with a name from GitHub's list becomes that emoji, as
// plain text. Code, link destinations, autolinks and raw HTML keep their text as written, as
// does an image's description; an unknown name stays as written.

#include <cmark-gfm.h>

#include <string_view>

namespace orza::EmojiExtension {

// A new extension named "emoji"; registering it hands it to the library's registry.
cmark_syntax_extension* create();

// The emoji that `name` (without its colons) stands for, or "" when GitHub knows no such
// shortcode.
std::string_view emojiFor(std::string_view name);

} // namespace orza::EmojiExtension
