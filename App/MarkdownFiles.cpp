/*
 * Classifies by exact comparison with fixed lists and never opens the file: a path by its last
 * extension in lower case, a MIME type as it stands.
 */
#include "App/MarkdownFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace orza::MarkdownFiles {

bool hasMarkdownExtension(std::string_view path)
{
  // Cutting at the last slash first keeps a dot in a folder name out of it: "notes.d/README" has
  // no extension, while "docs/a.b.MD" gives "a.b.MD", then "MD", then "md".
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // A name that is only an extension (".md") is a hidden file, not a Markdown document.
  if (dot == std::string_view::npos || dot == 0)
    return false;
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  static constexpr std::array<std::string_view, 5> known{"md", "markdown", "mdown", "mkd", "mkdn"};
  return std::find(known.begin(), known.end(), extension) != known.end();
}

bool isMarkdownMimeType(std::string_view mimeType)
{
  return mimeType == "text/markdown" || mimeType == "text/x-markdown";
}

} // namespace orza::MarkdownFiles
