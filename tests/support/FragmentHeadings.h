#pragma once
// The headings a fragment of the converter's holds at the levels the contents list (1 to 4):
// how many, and the text of the last one as the page reads it. For checking the contents of a
// page whose far parts hold no elements, against the fragment it was given. The fragment must
// have no raw HTML (the converter's own markup only: code and text are escaped).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace orza::test {

struct ListedHeadings {
  std::size_t count = 0;
  std::string last;
};

inline ListedHeadings listedHeadings(std::string_view html)
{
  ListedHeadings found;
  for (std::size_t at = html.find("<h"); at != std::string_view::npos;
       at = html.find("<h", at + 2)) {
    if (at + 3 >= html.size() || html[at + 2] < '1' || html[at + 2] > '4')
      continue;
    if (html[at + 3] != '>' && html[at + 3] != ' ')
      continue;
    const std::size_t open = html.find('>', at);
    const std::string closing = std::string("</h") + html[at + 2] + ">";
    const std::size_t close = html.find(closing, open);
    if (open == std::string_view::npos || close == std::string_view::npos)
      break;
    std::string text;
    bool inTag = false;
    for (std::size_t i = open + 1; i < close; ++i) {
      const char c = html[i];
      if (c == '<')
        inTag = true;
      else if (c == '>')
        inTag = false;
      else if (!inTag)
        text += c;
    }
    for (const auto& [entity, character] : {std::pair<std::string_view, char>{"&lt;", '<'},
                                            {"&gt;", '>'},
                                            {"&quot;", '"'},
                                            {"&amp;", '&'}}) {
      for (std::size_t e = text.find(entity); e != std::string::npos; e = text.find(entity, e + 1))
        text.replace(e, entity.size(), 1, character);
    }
    const std::size_t first = text.find_first_not_of(" \t\n");
    const std::size_t last = text.find_last_not_of(" \t\n");
    found.last = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    ++found.count;
    at = close;
  }
  return found;
}

} // namespace orza::test
