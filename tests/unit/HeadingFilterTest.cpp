// The heading picker's search: which headings match what is typed, and in which order.

#include "Document/HeadingFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orza {
namespace {

std::vector<std::string> titlesOf(const HeadingFilter& filter, const std::vector<std::string>& all,
                                  const std::string& query)
{
  std::vector<std::string> found;
  for (std::uint32_t i : filter.filter(query))
    found.push_back(all.at(i));
  return found;
}

TEST(HeadingFilter, MatchesTheLettersInOrderAndRanksTheBestFirst)
{
  const std::vector<std::string> titles = {
      "Introduction",        // 0
      "Installing",          // 1
      "Install from source", // 2
      "Configuration",       // 3
      "Contents of the box", // 4
      "Building on Linux",   // 5
      "Binary install",      // 6
      "Straße und Über",     // 7
      "getElementById",      // 8
      "FAQ",                 // 9
      "Notes",               // 10
  };
  const HeadingFilter filter(titles);
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Letters together at the start of the heading beat the same letters further in, and
      // among equals the shorter heading comes first.
      {"inst", {"Installing", "Install from source", "Binary install"}},
      // Case and the query's spaces do not count.
      {"INST ALL", {"Installing", "Install from source", "Binary install"}},
      // Letters at the starts of words beat letters inside one.
      {"bl", {"Building on Linux", "Binary install"}},
      {"ifs", {"Install from source"}},
      // Capitals inside a word start words of their own.
      {"gebi", {"getElementById"}},
      // Letters not in order, or not there at all, match nothing.
      {"tsni", {}},
      {"xyz", {}},
      // Case folding beyond ASCII: ß folds to ss, Ü to ü.
      {"strasse", {"Straße und Über"}},
      {"über", {"Straße und Über"}},
      // A run of letters beats the same letters scattered.
      {"con", {"Configuration", "Contents of the box", "Introduction"}},
      {"faq", {"FAQ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(titlesOf(filter, titles, c.query), c.expected);
  }
}

TEST(HeadingFilter, NoLettersListsEveryHeadingInDocumentOrder)
{
  const std::vector<std::string> titles = {"B", "A", "", "C"};
  const HeadingFilter filter(titles);
  EXPECT_EQ(filter.size(), 4u);
  for (const char* query : {"", " ", "\t \n"})
    EXPECT_EQ(filter.filter(query), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(HeadingFilter({}).filter("a").empty());
  EXPECT_TRUE(HeadingFilter({}).filter("").empty());
}

TEST(HeadingFilter, EqualHeadingsKeepTheirOrderAndBrokenTextMatchesAsFarAsItDecodes)
{
  const std::vector<std::string> titles = {"Usage", "Examples", "Usage",
                                           "Us\xff"
                                           "age",
                                           std::string(2000, 'a') + "z"};
  const HeadingFilter filter(titles);
  EXPECT_EQ(filter.filter("usage"), (std::vector<std::uint32_t>{0, 2, 3}));
  // Letters past the longest heading searched are not found.
  EXPECT_TRUE(filter.filter("az").empty());
  EXPECT_EQ(filter.filter("aaaa"), (std::vector<std::uint32_t>{4}));
}

} // namespace
} // namespace orza
