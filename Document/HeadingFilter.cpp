#include "Document/HeadingFilter.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace orza {

namespace {

// A heading's letters past this are not searched: no heading a reader picks from is longer.
constexpr std::size_t kLongestTitle = 512;

// What a matched letter earns, and what it earns on top where it falls well.
constexpr int kMatch = 16;
constexpr int kWordStart = 24;
constexpr int kTitleStart = 32;
constexpr int kRun = 24;
// Each letter skipped between two matched ones costs one; those before the first match cost
// one each up to this many.
constexpr int kMostLeadingCost = 12;
constexpr int kNone = std::numeric_limits<int>::min() / 2;

// Appends the full case folding of `c` to `out` ("ß" becomes "ss"), with ASCII the quick way.
void appendFolded(UChar32 c, std::vector<char32_t>& out)
{
  if (c < 0x80) {
    out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    return;
  }
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, c);
  UChar folded[8];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t written = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &error);
  if (U_FAILURE(error) || written > 8) {
    out.push_back(static_cast<char32_t>(c));
    return;
  }
  for (int32_t i = 0; i < written;) {
    UChar32 unit = 0;
    U16_NEXT(folded, i, written, unit);
    out.push_back(static_cast<char32_t>(unit));
  }
}

// A word starts after anything that is no letter or digit, and where a small letter is
// followed by a capital ("camelCase").
bool startsWord(UChar32 previous, UChar32 c)
{
  if (previous < 0)
    return true;
  if (!u_isalnum(previous))
    return u_isalnum(c);
  return u_islower(previous) && u_isupper(c);
}

std::vector<char32_t> foldedQuery(std::string_view query)
{
  std::vector<char32_t> out;
  const auto* s = reinterpret_cast<const uint8_t*>(query.data());
  const auto length = static_cast<int32_t>(query.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0 || u_isUWhiteSpace(c))
      continue;
    appendFolded(c, out);
  }
  return out;
}

// Whether `query` is a subsequence of `text`: the cheap test that turns most headings away.
bool holdsInOrder(const char32_t* text, std::size_t n, const std::vector<char32_t>& query)
{
  std::size_t j = 0;
  for (std::size_t i = 0; i < n && j < query.size(); ++i)
    if (text[i] == query[j])
      ++j;
  return j == query.size();
}

// The best score over every way the query's letters can fall in `text`, by dynamic
// programming over (query letter, text position): `row[i]` is the best score with the current
// letter matched at i. `row` and `next` are scratch of at least n.
int bestScore(const char32_t* text, const std::uint8_t* wordStart, std::size_t n,
              const std::vector<char32_t>& query, std::vector<int>& row, std::vector<int>& next)
{
  auto bonus = [&](std::size_t i) {
    return kMatch + (i == 0 ? kTitleStart : wordStart[i] ? kWordStart : 0);
  };
  for (std::size_t i = 0; i < n; ++i)
    row[i] =
        text[i] == query[0] ? bonus(i) - std::min(static_cast<int>(i), kMostLeadingCost) : kNone;
  for (std::size_t j = 1; j < query.size(); ++j) {
    // The best of row[k] - (i - 1 - k) over k <= i - 2: a match after a gap.
    int gapped = kNone;
    next[0] = kNone;
    for (std::size_t i = 1; i < n; ++i) {
      if (i >= 2)
        gapped = std::max(gapped, row[i - 2]) - 1;
      if (text[i] != query[j]) {
        next[i] = kNone;
        continue;
      }
      const int before = std::max(row[i - 1] == kNone ? kNone : row[i - 1] + kRun, gapped);
      next[i] = before <= kNone / 2 ? kNone : before + bonus(i);
    }
    std::swap(row, next);
  }
  int best = kNone;
  for (std::size_t i = 0; i < n; ++i)
    best = std::max(best, row[i]);
  return best;
}

} // namespace

HeadingFilter::HeadingFilter(const std::vector<std::string>& titles)
{
  starts_.reserve(titles.size() + 1);
  for (const std::string& title : titles) {
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    const auto* s = reinterpret_cast<const uint8_t*>(title.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(title.size(), INT32_MAX));
    UChar32 previous = -1;
    std::size_t count = 0;
    for (int32_t i = 0; i < length && count < kLongestTitle;) {
      UChar32 c = 0;
      U8_NEXT(s, i, length, c);
      if (c < 0)
        continue;
      const std::size_t at = text_.size();
      appendFolded(c, text_);
      wordStart_.resize(text_.size(), 0);
      wordStart_[at] = startsWord(previous, c) ? 1 : 0;
      previous = c;
      count += text_.size() - at;
    }
    longest_ = std::max<std::size_t>(longest_, text_.size() - starts_.back());
  }
  starts_.push_back(static_cast<std::uint32_t>(text_.size()));
}

std::vector<std::uint32_t> HeadingFilter::filter(std::string_view query) const
{
  const std::vector<char32_t> letters = foldedQuery(query);
  const auto count = static_cast<std::uint32_t>(size());
  std::vector<std::uint32_t> found;
  if (letters.empty()) {
    found.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
      found[i] = i;
    return found;
  }

  struct Ranked {
    int score;
    std::uint32_t length;
    std::uint32_t index;
  };
  std::vector<Ranked> ranked;
  std::vector<int> row(longest_), next(longest_);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t from = starts_[i];
    const std::size_t n = starts_[i + 1] - from;
    if (n < letters.size() || !holdsInOrder(text_.data() + from, n, letters))
      continue;
    const int score =
        bestScore(text_.data() + from, wordStart_.data() + from, n, letters, row, next);
    ranked.push_back({score, static_cast<std::uint32_t>(n), i});
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score)
      return a.score > b.score;
    if (a.length != b.length)
      return a.length < b.length;
    return a.index < b.index;
  });
  found.reserve(ranked.size());
  for (const Ranked& r : ranked)
    found.push_back(r.index);
  return found;
}

} // namespace orza
