/*
 * Decides from a name or MIME type alone whether something is Markdown; a path is cut down to its
 * last component's extension, which is then matched, ignoring ASCII case, against one fixed list.
 */
#include "Support/MarkdownFiles.h"

#include <algorithm>

namespace orza::MarkdownFiles {

namespace {

bool equalIgnoringASCIICase(std::string_view a, std::string_view b)
{
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

const std::array<std::string_view, 5>& extensions()
{
  static constexpr std::array<std::string_view, 5> known{"md", "markdown", "mdown", "mkd", "mkdn"};
  return known;
}

bool isMarkdownExtension(std::string_view extension)
{
  return std::any_of(extensions().begin(), extensions().end(), [&](std::string_view known) {
    return equalIgnoringASCIICase(extension, known);
  });
}

bool hasMarkdownExtension(std::string_view path)
{
  const auto slash = path.find_last_of('/');
  // Cutting at the last slash first keeps a folder's dot out of the answer: "/a.md/readme" has no
  // extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // A name ending in a dot, such as "notes.", passes this test but leaves an empty extension,
  // which matches nothing.
  if (dot == std::string_view::npos || dot == 0)
    return false;
  return isMarkdownExtension(name.substr(dot + 1));
}

bool isMarkdownMimeType(std::string_view mimeType)
{
  return mimeType == "text/markdown" || mimeType == "text/x-markdown";
}

} // namespace orza::MarkdownFiles
