/*
 * Finds which way each rendered block reads and writes that into its opening tag. appendMarked
 * walks the output tag by tag, markedName decides whether a tag can take a mark, and directionOf
 * then reads the text after it up to the first strong character. Nothing is kept between blocks,
 * so a quote reads its first paragraph's text itself, and that text is read again when the
 * paragraph's own tag comes up.
 */
#include "Render/BlockDirection.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace orza::BlockDirection {
namespace {

struct Name {
  std::string_view name;
  bool alignment; // may carry the renderer's align="…" (table cells)
};

constexpr std::array<Name, 12> kNames{{{"p", false},
                                       {"li", false},
                                       {"h1", false},
                                       {"h2", false},
                                       {"h3", false},
                                       {"h4", false},
                                       {"h5", false},
                                       {"h6", false},
                                       {"blockquote", false},
                                       {"table", false},
                                       {"td", true},
                                       {"th", true}}};

// Matched just after the "<", as the names above are; the 3 that markedName returns for it is the
// length of "div".
constexpr std::string_view kAlert = "div class=\"markdown-alert ";
// An alert's title is in the user's language, not the document's.
constexpr std::string_view kAlertTitle = "<p class=\"markdown-alert-title\">";

// Keeps a short name from matching a longer one: "</pre>" starts like "</p>", but the "r" after
// the "p" is no end, so the close of a code block does not stop the search.
bool isNameEnd(char c)
{
  return c == '>' || c == ' ' || c == '/' || c == '\n' || c == '\t';
}

// Whether `rest`, just after "<", is the closing tag of one of the blocks above.
bool closesBlock(std::string_view rest)
{
  if (!rest.starts_with('/'))
    return false;
  rest.remove_prefix(1);
  for (const Name& n : kNames)
    if (rest.size() > n.name.size() && rest.starts_with(n.name) && isNameEnd(rest[n.name.size()]))
      return true;
  return false;
}

// The length of the tag name at the start of `rest` (just after "<") when it is one to mark and
// what follows it allows a mark, else 0.
size_t markedName(std::string_view rest)
{
  // An alert of AlertExtension, which reads as the quote it was.
  if (rest.starts_with(kAlert))
    return 3;
  for (const Name& n : kNames) {
    if (rest.size() <= n.name.size() || !rest.starts_with(n.name))
      continue;
    const std::string_view after = rest.substr(n.name.size());
    // In "<thead>" the name "th" matches but "e" follows, so neither case holds and the tag stays
    // unmarked.
    if (after.front() == '>' || (n.alignment && after.starts_with(" align=\"")))
      return n.name.size();
  }
  return 0;
}

} // namespace

const char* directionOf(std::string_view html)
{
  const auto* bytes = reinterpret_cast<const uint8_t*>(html.data());
  const int32_t length = static_cast<int32_t>(std::min(html.size(), kLookahead));
  int32_t at = 0;
  while (at < length) {
    const uint8_t c = bytes[at];
    if (c == '<') {
      if (closesBlock(html.substr(at + 1)))
        return nullptr;
      if (html.substr(at).starts_with(kAlertTitle)) {
        const size_t end = html.find("</p>", at);
        if (end == std::string_view::npos || end + 4 >= static_cast<size_t>(length))
          return nullptr;
        // Goes past the title's own "</p>", which would otherwise count as a block's end and stop
        // the search before the alert's text.
        at = static_cast<int32_t>(end + 4);
        continue;
      }
      while (at < length && bytes[at] != '>')
        ++at;
      ++at;
      continue;
    }
    if (c == '&') {
      // The letters of a reference such as "&amp;" would otherwise read as left-to-right text.
      while (at < length && bytes[at] != ';')
        ++at;
      ++at;
      continue;
    }
    UChar32 point;
    // Moves `at` past the whole character; an ill-formed one, or one cut off by `length`, gives a
    // negative point and is passed over.
    U8_NEXT(bytes, at, length, point);
    if (point < 0)
      continue;
    switch (u_charDirection(point)) {
    case U_LEFT_TO_RIGHT:
      return "ltr";
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return "rtl";
    default:
      break;
    }
  }
  return nullptr;
}

void appendMarked(std::string_view html, std::string& out)
{
  out.reserve(out.size() + html.size() + html.size() / 16);
  size_t from = 0;
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const size_t name = markedName(html.substr(at + 1));
    if (name == 0)
      continue;
    // Just after the name: for "<p>" at 0 this is 2, so the mark goes in before the ">", which is
    // copied later, starting at `from`.
    const size_t end = at + 1 + name;
    const size_t content = html.find('>', end);
    const char* direction =
        content == std::string_view::npos ? nullptr : directionOf(html.substr(content + 1));
    if (!direction)
      continue;
    out.append(html.substr(from, end - from));
    out.append(" dir=\"");
    out.append(direction);
    out.append("\"");
    from = end;
  }
  out.append(html.substr(from));
}

} // namespace orza::BlockDirection
