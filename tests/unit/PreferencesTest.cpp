/*
 * Checks stored preferences against real key files, and the zoom ladder by plain calculation. The
 * fixture points the store at a temporary folder; a test then writes the file directly or calls a
 * setter, and looks at the result through the getters or the raw text. That folder setting is
 * shared by the whole process, so it must be in place before a test touches the store and be
 * cleared afterwards. The ladder tests touch no file and therefore need no fixture.
 */
#include "Support/Preferences.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

namespace orza {
namespace {

class PreferencesTest : public testing::Test {
protected:
  void SetUp() override { Preferences::setStoreFolderForTesting(folder()); }
  // Clearing the override brings back the user's own config folder. Left set, it would carry over
  // into later tests in the same process.
  void TearDown() override { Preferences::setStoreFolderForTesting(std::nullopt); }

  std::string folder() const { return dir.file("orza").string(); }
  // The relative path must match what folder() and storePath() produce together, or the getters
  // would look at a different file from the one written here.
  void store(const std::string& contents) { dir.write("orza/preferences.ini", contents); }
  std::string stored() const { return test::readFile(Preferences::storePath()); }

  // Created anew with the fixture object for each test and destroyed only after TearDown, so it
  // outlasts the override that points into it.
  test::TempDir dir;
};

TEST_F(PreferencesTest, TheStoreLivesInTheUserConfigFolder)
{
  // While the override is off, only the path is asked for; no value is read or written, so the
  // user's real preferences stay untouched.
  Preferences::setStoreFolderForTesting(std::nullopt);
  EXPECT_EQ(Preferences::storePath(),
            std::string(g_get_user_config_dir()) + "/orza/preferences.ini");
  Preferences::setStoreFolderForTesting(folder());
  EXPECT_EQ(Preferences::storePath(), folder() + "/preferences.ini");
}

TEST_F(PreferencesTest, StoredValuesAreReadAndEverythingElseFallsBack)
{
  struct Case {
    const char* file; // nullptr: no file at all
    bool toc;
    double zoom;
  };
  // Each setting falls back by itself: `TOCVisible=0` alone hides the contents and leaves the zoom
  // at 1.0. A number must be valid as a whole, so `1.5x` counts as absent rather than as 1.5, and
  // `1e999` is too large for a double and falls back like `inf`.
  const Case cases[] = {
      {nullptr, true, 1.0},
      {"", true, 1.0},
      {"not a key file at all\n", true, 1.0},
      {"[Orza]\nTOCVisible=false\nPageZoom=1.25\n", false, 1.25},
      {"[Orza]\nTOCVisible=true\nPageZoom=2.4\n", true, 2.4},
      {"[Orza]\nTOCVisible=0\n", false, 1.0},
      // Outside the ladder, but a usable zoom: applied as it is.
      {"[Orza]\nPageZoom=3.0\n", true, 3.0},
      {"[Orza]\nPageZoom=0.5\n", true, 0.5},
      {"[Orza]\nPageZoom=0.001\n", true, 0.001},
      {"[Orza]\nPageZoom=2\n", true, 2.0},
      // Wrong types count as absent.
      {"[Orza]\nTOCVisible=maybe\nPageZoom=large\n", true, 1.0},
      {"[Orza]\nTOCVisible=\nPageZoom=\n", true, 1.0},
      {"[Orza]\nPageZoom=1.5x\n", true, 1.0},
      // Not a finite positive number: unusable as a zoom.
      {"[Orza]\nPageZoom=0\n", true, 1.0},
      {"[Orza]\nPageZoom=-1.5\n", true, 1.0},
      {"[Orza]\nPageZoom=nan\n", true, 1.0},
      {"[Orza]\nPageZoom=inf\n", true, 1.0},
      {"[Orza]\nPageZoom=1e999\n", true, 1.0},
      // Keys elsewhere are not ours.
      {"[Other]\nTOCVisible=false\nPageZoom=2.0\n", true, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    ::unlink(Preferences::storePath().c_str());
    // The null row leaves no file behind, whereas the empty string creates an empty one; both must
    // give the defaults.
    if (c.file)
      store(c.file);
    EXPECT_EQ(Preferences::tocVisible(), c.toc);
    EXPECT_DOUBLE_EQ(Preferences::pageZoom(), c.zoom);
  }
}

TEST_F(PreferencesTest, WritesAreReadBackAndKeepEverythingElseInTheFile)
{
  // Starts with a comment, an unknown key, a foreign group and an unreadable zoom, so that a
  // setter that rebuilt the file from known values would be caught.
  store("# kept\n[Orza]\nPageZoom=large\nSomethingElse=1\n[Other]\nKey=value\n");
  Preferences::setTOCVisible(false);
  EXPECT_FALSE(Preferences::tocVisible());
  // The unreadable zoom is left as it is until a zoom is written.
  EXPECT_NE(stored().find("PageZoom=large"), std::string::npos);
  EXPECT_DOUBLE_EQ(Preferences::pageZoom(), 1.0);

  Preferences::setPageZoom(1.1);
  EXPECT_DOUBLE_EQ(Preferences::pageZoom(), 1.1);
  Preferences::setPageZoom(0.3333333333333333);
  // Compares exactly, unlike EXPECT_DOUBLE_EQ, which tolerates a few units in the last place. The
  // stored text must therefore carry enough digits to restore the same double.
  EXPECT_EQ(Preferences::pageZoom(), 0.3333333333333333);

  for (const char* kept : {"# kept", "SomethingElse=1", "[Other]", "Key=value", "TOCVisible=false"})
    EXPECT_NE(stored().find(kept), std::string::npos) << kept;
}

TEST_F(PreferencesTest, EveryReadSeesTheFileAsItIsNow)
{
  Preferences::setTOCVisible(false);
  EXPECT_FALSE(Preferences::tocVisible());
  // Replaces the file behind the setters' back. A value remembered from the write above would
  // still say false here.
  store("[Orza]\nTOCVisible=true\nPageZoom=1.6\n");
  EXPECT_TRUE(Preferences::tocVisible());
  EXPECT_DOUBLE_EQ(Preferences::pageZoom(), 1.6);
}

TEST_F(PreferencesTest, UnusableZoomsAreNotWritten)
{
  // 1.4 differs from the default on purpose: if a bad value did reach the file, the next read
  // would fall back to 1.0 and the check would notice.
  Preferences::setPageZoom(1.4);
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    Preferences::setPageZoom(bad);
    EXPECT_DOUBLE_EQ(Preferences::pageZoom(), 1.4);
  }
}

TEST_F(PreferencesTest, AnUnwritableFolderDropsWritesQuietly)
{
  if (::geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  store("[Orza]\nPageZoom=1.25\n");
  // Mode 0500 allows listing and entering the folder but not creating or replacing files in it.
  // The store can still be read, so the old zoom must survive.
  ASSERT_EQ(::chmod(folder().c_str(), 0500), 0);
  Preferences::setPageZoom(2.0);
  Preferences::setTOCVisible(false);
  EXPECT_DOUBLE_EQ(Preferences::pageZoom(), 1.25);
  EXPECT_TRUE(Preferences::tocVisible());
}

TEST_F(PreferencesTest, AStoreThatCannotBeWrittenDropsWritesQuietly)
{
  // These hold even for the superuser, whom permissions do not stop.
  // A plain file where the folder should be: neither the folder nor the store can be made.
  dir.write("blocker", "");
  // The path runs through a plain file, so creating the folder fails for any user. Reading true
  // after writing false shows that the write was dropped.
  Preferences::setStoreFolderForTesting(dir.file("blocker").string() + "/orza");
  Preferences::setTOCVisible(false);
  EXPECT_TRUE(Preferences::tocVisible());

  // A folder where the key file should be: the new file cannot be renamed over it.
  Preferences::setStoreFolderForTesting(folder());
  // Makes a directory named like the key file, along with its parent. Reading it yields the
  // default zoom, and the check at the end confirms that the failed write did not remove it.
  std::filesystem::create_directories(Preferences::storePath());
  Preferences::setPageZoom(2.0);
  EXPECT_DOUBLE_EQ(Preferences::pageZoom(), 1.0);
  EXPECT_TRUE(std::filesystem::is_directory(Preferences::storePath()));
}

TEST_F(PreferencesTest, WindowSizesAreKeptUnderTheirName)
{
  EXPECT_FALSE(Preferences::windowSize("ORZADocumentWindow"));
  // Stored first to show that writing a window size, which goes into a group of its own, leaves
  // the other settings alone.
  Preferences::setPageZoom(1.25);
  Preferences::setWindowSize("ORZADocumentWindow", {980, 1060});
  auto size = Preferences::windowSize("ORZADocumentWindow");
  // Stops the test if nothing was read, since the lines below dereference the optional.
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 980);
  EXPECT_EQ(size->height, 1060);
  EXPECT_DOUBLE_EQ(Preferences::pageZoom(), 1.25);

  struct Case {
    const char* file;
  };
  // A size counts only if both sides are present, numeric, positive and not absurdly large; one
  // bad side discards the pair, with no half-filled result.
  const Case unreadable[] = {
      {"[ORZADocumentWindow]\nWidth=980\n"},
      {"[ORZADocumentWindow]\nWidth=wide\nHeight=1060\n"},
      {"[ORZADocumentWindow]\nWidth=0\nHeight=1060\n"},
      {"[ORZADocumentWindow]\nWidth=-980\nHeight=1060\n"},
      {"[ORZADocumentWindow]\nWidth=980\nHeight=99999999\n"},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.file);
    store(c.file);
    EXPECT_FALSE(Preferences::windowSize("ORZADocumentWindow"));
  }

  // Names that cannot be a group, and sizes that cannot be a window, are never written.
  store("");
  Preferences::setWindowSize("Bad[Name]", {500, 500});
  // A valid group name, but the one that already holds the contents and zoom settings, so a window
  // may not use it.
  Preferences::setWindowSize("Orza", {500, 500});
  Preferences::setWindowSize("ORZADocumentWindow", {0, 500});
  // Comparing the raw text shows that the refused calls left not even an empty group behind.
  EXPECT_EQ(stored(), "");
}

TEST(ZoomStepsTest, TheLadderHasElevenAscendingStepsThroughOne)
{
  const auto& steps = Preferences::zoomSteps();
  EXPECT_EQ(steps.size(), 11u);
  EXPECT_EQ(steps.front(), 0.7);
  EXPECT_EQ(steps.back(), 2.4);
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_NE(std::find(steps.begin(), steps.end(), 1.0), steps.end());
}

TEST(ZoomStepsTest, StepsMoveToTheNextRungWithATolerance)
{
  struct Case {
    double current, in, out;
  };
  // A zoom within the tolerance counts as being on its rung: from 1.0005 stepping out gives 0.9,
  // not 1.0, and from 0.9995 stepping in gives 1.1. Truly between rungs, 1.05 goes to the
  // neighbours 1.1 and 1.0. The ends hold, and a zoom beyond them returns to the nearest end in
  // both directions, so stepping out from 0.5 gives 0.7.
  const Case cases[] = {
      {1.0, 1.1, 0.9},  {1.0005, 1.1, 0.9}, {0.9995, 1.1, 0.9}, {1.0999, 1.25, 1.0},
      {1.05, 1.1, 1.0}, {0.7, 0.8, 0.7},    {2.4, 2.4, 2.0},    {2.0, 2.4, 1.8},
      {3.0, 2.4, 2.4},  {2.5, 2.4, 2.4},    {0.5, 0.7, 0.7},    {0.0, 0.7, 0.7},
      {1.25, 1.4, 1.1}, {1.3, 1.4, 1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_DOUBLE_EQ(Preferences::zoomInStep(c.current), c.in);
    EXPECT_DOUBLE_EQ(Preferences::zoomOutStep(c.current), c.out);
  }
}

} // namespace
} // namespace orza
