#pragma once
// Finding a heading by a few of its letters: the heading picker's search. Pure; any thread.
//
// A heading matches when its text holds the letters of the query in order, not necessarily
// together, with case and the query's spaces set aside. Matches are ranked by how well the
// letters fall: at the starts of words, in runs, early and close together rank higher; among
// equals a shorter heading comes first, then the earlier one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orza {

class HeadingFilter {
public:
  // `titles` are the headings' texts (UTF-8) in document order; a text that is not UTF-8
  // matches as far as it decodes.
  explicit HeadingFilter(const std::vector<std::string>& titles);

  // The indexes of the headings that match `query`, best first; every heading, in document
  // order, for a query of no letters.
  std::vector<std::uint32_t> filter(std::string_view query) const;

  std::size_t size() const { return starts_.size() - 1; }

private:
  // Every title folded into one run of code points; title i is [starts_[i], starts_[i + 1]),
  // so starts_ ends with the run's length.
  std::vector<char32_t> text_;
  // For each code point of text_: whether a word starts there.
  std::vector<std::uint8_t> wordStart_;
  std::vector<std::uint32_t> starts_;
  std::size_t longest_ = 0;
};

} // namespace orza
