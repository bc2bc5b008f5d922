/*
 * Checks the version texts built from a set of named values, first with sets made up here and then
 * with those the program itself carries.
 */
#include "Support/AppVersion.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

TEST(AppVersion, ReadsEachValueOrItsFallback)
{
  struct Case {
    const char* name;
    BuildInfo info;
    std::string marketing, build, commit, full;
  };
  // A value of the wrong type counts as missing: the number 1.4 gives "?" and not "1.4".
  const Case cases[] = {
      {"all strings",
       {{"Version", std::string("1.4")},
        {"BuildNumber", std::string("27")},
        {"CommitHash", std::string("abc1234")}},
       "1.4",
       "27",
       "abc1234",
       "Version 1.4.abc1234 (build 27) \u00B7 Release"},
      {"no commit hash",
       {{"Version", std::string("1.4")}, {"BuildNumber", std::string("27")}},
       "1.4",
       "27",
       "dev",
       "Version 1.4.dev (build 27) \u00B7 Release"},
      {"numbers are not strings",
       {{"Version", 1.4}, {"BuildNumber", 27.0}, {"CommitHash", 5.0}},
       "?",
       "?",
       "dev",
       "Version ?.dev (build ?) \u00B7 Release"},
      {"empty", {}, "?", "?", "dev", "Version ?.dev (build ?) \u00B7 Release"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AppVersion::marketing(&c.info), c.marketing);
    EXPECT_EQ(AppVersion::build(&c.info), c.build);
    EXPECT_EQ(AppVersion::commitHash(&c.info), c.commit);
    EXPECT_EQ(AppVersion::full(&c.info), c.full);
    // The summary is put together from the other columns, so the first case expects "1.4 (build
    // 27, abc1234)".
    EXPECT_EQ(AppVersion::summary(&c.info),
              c.marketing + " (build " + c.build + ", " + c.commit + ")");
  }
  // Null acts like an empty set, unlike leaving the argument out, which reads the program's own
  // values.
  EXPECT_EQ(AppVersion::full(nullptr), "Version ?.dev (build ?) \u00B7 Release");
}

TEST(AppVersion, FullUsesTheTwoByteMiddleDotWithOneSpaceEachSide)
{
  BuildInfo info;
  std::string text = AppVersion::full(&info);
  EXPECT_NE(text.find(") \xC2\xB7 Release"), std::string::npos);
}

TEST(AppVersion, BuildWritesTheProjectVersionIntoTheProgram)
{
  // This literal has to change together with the project's version. The hash differs between
  // commits, so it is only required not to be empty.
  EXPECT_EQ(AppVersion::marketing(), "0.1.0");
  EXPECT_NE(AppVersion::commitHash(), "");
}

} // namespace
} // namespace orza
