#pragma once
// Document text to the HTML fragment that the page shows: an optional front-matter block
// followed by the Markdown body converted to HTML.

#include <optional>
#include <string>
#include <string_view>

namespace orza::DocumentHTML {

struct Split {
  std::optional<std::string> frontMatter; // absent when the text has none; may be empty
  std::string body;
};

std::string make(std::string_view text);
Split splitFrontMatter(std::string_view text);
std::string escape(std::string_view text);

} // namespace orza::DocumentHTML
