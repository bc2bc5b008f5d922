// The reading places' store: its text read and written back, its bound, and the file under the
// state folder that survives a restart and shrugs off a broken or unwritable store.

#include "Support/ReadingPlaces.h"
#include "Support/ReadingPlaceStore.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

namespace orza {
namespace {

DocumentView view(std::uint32_t block, double offset = 12.5, double zoom = 1.25, bool toc = true)
{
  DocumentView v;
  v.place.block = block;
  v.place.blockKey = "s1a2b3c4d:120";
  v.place.offset = offset;
  v.place.heading = block > 0 ? static_cast<std::int32_t>(block) - 1 : -1;
  v.place.headingKey = block > 0 ? "h9f8e7d6c:14" : "";
  v.zoom = zoom;
  v.tocVisible = toc;
  return v;
}

std::string line(const std::string& fields)
{
  return std::string(ReadingPlaceTable::kHeader) + "\n" + fields + "\n";
}

TEST(ReadingPlaceTable, WhatIsWrittenReadsBackTheSame)
{
  ReadingPlaceTable table;
  // Paths with every character the format must escape, and views at the ends of their ranges.
  const std::pair<std::string, DocumentView> kept[] = {
      {"/home/a/notes.md", view(0, 0, 1.0, false)},
      {"/home/a/with\ttab and\nline break.md", view(7, -31.75)},
      {"/home/a/100% done\r.md", view(100000000, 1e8, 10.0)},
      {"/home/a/ünïcødé/\x7f\x01.md", view(3, 1.0 / 3.0, 0.1)},
  };
  for (const auto& [path, v] : kept)
    table.remember(path, v);
  const std::string text = table.serialize();
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);

  const ReadingPlaceTable read = ReadingPlaceTable::parse(text);
  ASSERT_EQ(read.entries().size(), 4u);
  // The most recent first.
  EXPECT_EQ(read.entries().front().path, kept[3].first);
  for (const auto& [path, v] : kept) {
    SCOPED_TRACE(path);
    const DocumentView* found = read.find(path);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, v);
  }
  EXPECT_EQ(read.serialize(), text);
}

TEST(ReadingPlaceTable, LinesThatDoNotReadAsAViewAreSkipped)
{
  const char* good = "/a.md\t1.25\t1\t4\ts12:3\t-8\t2\th34:5";
  EXPECT_EQ(ReadingPlaceTable::parse(line(good)).entries().size(), 1u);
  const char* bad[] = {
      "",
      "/a.md\t1.25\t1\t4\ts12:3\t-8\t2",                // a field short
      "/a.md\t1.25\t1\t4\ts12:3\t-8\t2\th34:5\textra",  // a field over
      "a.md\t1.25\t1\t4\ts12:3\t-8\t2\th34:5",          // a relative path
      "\t1.25\t1\t4\ts12:3\t-8\t2\th34:5",              // no path
      "/a%2.md\t1.25\t1\t4\ts12:3\t-8\t2\th34:5",       // a cut escape
      "/a%zz.md\t1.25\t1\t4\ts12:3\t-8\t2\th34:5",      // no hex digits
      "/a%00.md\t1.25\t1\t4\ts12:3\t-8\t2\th34:5",      // a NUL in the path
      "/a.md\t0\t1\t4\ts12:3\t-8\t2\th34:5",            // zoom 0
      "/a.md\t11\t1\t4\ts12:3\t-8\t2\th34:5",           // zoom past the largest
      "/a.md\tnan\t1\t4\ts12:3\t-8\t2\th34:5",          // zoom not a number
      "/a.md\t1,25\t1\t4\ts12:3\t-8\t2\th34:5",         // a decimal comma
      "/a.md\t1.25\ttrue\t4\ts12:3\t-8\t2\th34:5",      // contents not 0 or 1
      "/a.md\t1.25\t1\t-4\ts12:3\t-8\t2\th34:5",        // a negative block
      "/a.md\t1.25\t1\t4x\ts12:3\t-8\t2\th34:5",        // a block with a tail
      "/a.md\t1.25\t1\t100000001\ts12:3\t-8\t2\th34:5", // a block past the largest
      "/a.md\t1.25\t1\t4\tS12:3\t-8\t2\th34:5",         // a key out of the alphabet
      "/a.md\t1.25\t1\t4\ts12:3\tinf\t2\th34:5",        // an infinite offset
      "/a.md\t1.25\t1\t4\ts12:3\t1e9\t2\th34:5",        // an offset past the largest
      "/a.md\t1.25\t1\t4\ts12:3\t-8\t-2\th34:5",        // a heading below -1
      "/a.md\t1.25\t1\t4\ts12:3\t-8\t2\th34:5 ",        // a key with a space
      "/a.md\t1.25\t1\t4\ts12:3\t-8\t2\th0123456789012345678901234567890123456789",
  };
  for (const char* fields : bad) {
    SCOPED_TRACE(fields);
    // The broken line goes; the good one after it stays.
    ReadingPlaceTable read = ReadingPlaceTable::parse(line(fields) + good + "\n");
    ASSERT_EQ(read.entries().size(), 1u);
    EXPECT_EQ(read.entries()[0].path, "/a.md");
  }
}

TEST(ReadingPlaceTable, AnotherFormatReadsAsEmpty)
{
  const char* fields = "/a.md\t1.25\t1\t4\ts12:3\t-8\t2\th34:5\n";
  for (const char* header : {"", "orza-reading-places 2\n", "orza-reading-places 1 \n", "[Orza]\n",
                             "\xef\xbb\xbforza-reading-places 1\n"}) {
    SCOPED_TRACE(header);
    EXPECT_TRUE(ReadingPlaceTable::parse(std::string(header) + fields).entries().empty());
  }
  EXPECT_TRUE(ReadingPlaceTable::parse("").entries().empty());
}

TEST(ReadingPlaceTable, HoldsTheMostRecentDocumentsUpToItsBound)
{
  ReadingPlaceTable table;
  for (std::uint32_t i = 0; i < ReadingPlaceTable::kLimit + 20; ++i)
    table.remember("/doc/" + std::to_string(i) + ".md", view(i));
  ASSERT_EQ(table.entries().size(), ReadingPlaceTable::kLimit);
  EXPECT_EQ(table.entries().front().path, "/doc/519.md");
  EXPECT_EQ(table.entries().back().path, "/doc/20.md");
  EXPECT_FALSE(table.find("/doc/19.md"));

  // Reading a document again makes it the most recent, once, so the oldest is the next to go.
  table.remember("/doc/20.md", view(5));
  EXPECT_EQ(table.entries().front().path, "/doc/20.md");
  EXPECT_EQ(table.entries().size(), ReadingPlaceTable::kLimit);
  EXPECT_EQ(table.find("/doc/20.md")->place.block, 5u);
  table.remember("/doc/new.md", view(1));
  EXPECT_FALSE(table.find("/doc/21.md"));
  EXPECT_TRUE(table.find("/doc/20.md"));

  // A longer file is cut to the bound as it is read, and a path written twice counts once,
  // from its first (most recent) line.
  std::string text(ReadingPlaceTable::kHeader);
  text += "\n/x.md\t1\t1\t9\t\t0\t-1\t\n/x.md\t1\t1\t1\t\t0\t-1\t\n";
  for (int i = 0; i < 600; ++i)
    text += "/more/" + std::to_string(i) + ".md\t1\t0\t0\t\t0\t-1\t\n";
  ReadingPlaceTable read = ReadingPlaceTable::parse(text);
  EXPECT_EQ(read.entries().size(), ReadingPlaceTable::kLimit);
  EXPECT_EQ(read.find("/x.md")->place.block, 9u);
  EXPECT_EQ(read.entries().back().path, "/more/498.md");
}

TEST(ReadingPlaceTable, ViewsAndPathsItCannotHoldAreNotRemembered)
{
  ReadingPlaceTable table;
  DocumentView noZoom = view(1, 0, std::numeric_limits<double>::quiet_NaN());
  DocumentView badKey = view(1);
  badKey.place.blockKey = "has\ttab";
  DocumentView farOffset = view(1, std::numeric_limits<double>::infinity());
  table.remember("/a.md", noZoom);
  table.remember("/a.md", badKey);
  table.remember("/a.md", farOffset);
  table.remember("relative.md", view(1));
  table.remember("", view(1));
  EXPECT_TRUE(table.entries().empty());
}

class ReadingPlaceStoreTest : public testing::Test {
protected:
  void SetUp() override { ReadingPlaceStore::setStoreFolderForTesting(folder()); }
  void TearDown() override { ReadingPlaceStore::setStoreFolderForTesting(std::nullopt); }

  std::string folder() const { return dir.file("state/orza").string(); }
  // Forgets what this process read, as a restart does.
  void restart() { ReadingPlaceStore::setStoreFolderForTesting(folder()); }

  test::TempDir dir;
};

TEST_F(ReadingPlaceStoreTest, TheStoreLivesInTheUserStateFolder)
{
  ReadingPlaceStore::setStoreFolderForTesting(std::nullopt);
  EXPECT_EQ(ReadingPlaceStore::storePath(),
            std::string(g_get_user_state_dir()) + "/orza/reading-places");
}

TEST_F(ReadingPlaceStoreTest, ARememberedViewSurvivesARestart)
{
  EXPECT_FALSE(ReadingPlaceStore::find("/home/a/notes.md"));
  ReadingPlaceStore::remember("/home/a/notes.md", view(42, 17));
  ReadingPlaceStore::remember("/home/a/other.md", view(3));
  // Known at once, before the write.
  ASSERT_TRUE(ReadingPlaceStore::find("/home/a/notes.md"));
  ReadingPlaceStore::flush();

  const std::string text = test::readFile(ReadingPlaceStore::storePath());
  EXPECT_EQ(text, ReadingPlaceTable::parse(text).serialize());
  struct stat info {};
  ASSERT_EQ(::stat(ReadingPlaceStore::storePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Only the store is in its folder: the write's temporary file was renamed into place.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()),
                          std::filesystem::directory_iterator()),
            1);

  restart();
  auto found = ReadingPlaceStore::find("/home/a/notes.md");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, view(42, 17));
  EXPECT_EQ(ReadingPlaceStore::find("/home/a/other.md"), view(3));
}

TEST_F(ReadingPlaceStoreTest, ABrokenStoreReadsAsEmptyAndIsReplacedByTheNextWrite)
{
  for (const char* broken : {"garbage\x01\x02\n", "orza-reading-places 1\n/a.md\tbroken\n"}) {
    SCOPED_TRACE(broken);
    dir.write("state/orza/reading-places", broken);
    restart();
    EXPECT_FALSE(ReadingPlaceStore::find("/a.md"));
    ReadingPlaceStore::remember("/b.md", view(2));
    ReadingPlaceStore::flush();
    restart();
    EXPECT_EQ(ReadingPlaceStore::find("/b.md"), view(2));
  }

  // Not a regular file: never opened, so a FIFO without a writer cannot hold the window.
  std::filesystem::remove(ReadingPlaceStore::storePath());
  ASSERT_EQ(::mkfifo(ReadingPlaceStore::storePath().c_str(), 0600), 0);
  restart();
  EXPECT_FALSE(ReadingPlaceStore::find("/b.md"));
}

TEST_F(ReadingPlaceStoreTest, AStoreThatCannotBeWrittenIsIgnored)
{
  // A plain file where the folder should be, which stops the superuser too.
  dir.write("blocker", "");
  ReadingPlaceStore::setStoreFolderForTesting(dir.file("blocker").string() + "/orza");
  ReadingPlaceStore::remember("/a.md", view(1));
  ReadingPlaceStore::flush();
  // Kept for this run all the same.
  EXPECT_EQ(ReadingPlaceStore::find("/a.md"), view(1));
  ReadingPlaceStore::setStoreFolderForTesting(dir.file("blocker").string() + "/orza");
  EXPECT_FALSE(ReadingPlaceStore::find("/a.md"));

  // A folder where the store should be: the written file cannot be renamed over it.
  restart();
  std::filesystem::create_directories(ReadingPlaceStore::storePath());
  ReadingPlaceStore::remember("/a.md", view(1));
  ReadingPlaceStore::flush();
  EXPECT_TRUE(std::filesystem::is_directory(ReadingPlaceStore::storePath()));
}

} // namespace
} // namespace orza
