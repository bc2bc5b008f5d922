#include "Render/BlockDirection.h"

#include <array>

namespace orza::BlockDirection {
namespace {

constexpr std::string_view kMark = " dir=\"auto\"";

// The length of the tag name at the start of `rest` (just after "<") when it is one to mark
// and what follows it allows a mark, else 0.
size_t markedName(std::string_view rest)
{
  // Each name with what may follow it: ">" alone, or also a space before the renderer's
  // alignment attribute of a table cell.
  struct Name {
    std::string_view name;
    bool attributes;
  };
  static constexpr std::array<Name, 11> kNames{{{"p", false},
                                                {"li", false},
                                                {"h1", false},
                                                {"h2", false},
                                                {"h3", false},
                                                {"h4", false},
                                                {"h5", false},
                                                {"h6", false},
                                                {"blockquote", false},
                                                {"td", true},
                                                {"th", true}}};
  for (const Name& n : kNames) {
    if (rest.size() <= n.name.size() || !rest.starts_with(n.name))
      continue;
    const char next = rest[n.name.size()];
    if (next == '>' || (n.attributes && rest.substr(n.name.size()).starts_with(" align=\"")))
      return n.name.size();
  }
  return 0;
}

} // namespace

void appendMarked(std::string_view html, std::string& out)
{
  out.reserve(out.size() + html.size() + html.size() / 16);
  size_t from = 0;
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const size_t name = markedName(html.substr(at + 1));
    if (name == 0)
      continue;
    const size_t end = at + 1 + name;
    out.append(html.substr(from, end - from));
    out.append(kMark);
    from = end;
  }
  out.append(html.substr(from));
}

} // namespace orza::BlockDirection
