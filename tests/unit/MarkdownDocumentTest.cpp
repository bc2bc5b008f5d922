/*
 * Checks how a document takes in text, either from bytes handed to it or by reloading its file,
 * and when its change callback runs. Text comparison is tested first by itself, because a reload
 * that brings a canonically equivalent text must not count as a change. The fixture reads its file
 * before it sets the callback, so the change counter starts at 0. Its save helper rewrites the
 * file with a new modification time, and its reload helper turns the main loop until completion is
 * reported.
 */
#include "Document/MarkdownDocument.h"

#include "Support/MainQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace orza {
namespace {

TEST(MarkdownDocumentTextsTest, TextsAreEqualWhenCanonicallyEquivalent)
{
  struct Case {
    const char* name;
    std::string a, b;
    bool equal;
  };
  // Long shared ends, with accents of their own, around the part that differs.
  const std::string head = std::string(9000, 'x') + " caf\u00e9 ";
  const std::string tail = " na\u00efve " + std::string(9000, 'y');
  // Canonical equivalence lets é be U+00E9 or e plus U+0301, and lets marks above and below a
  // letter swap places. The long cases put the difference where skipping shared bytes could go
  // wrong: U+0323 is CC A3 and U+0301 is CC 81, so the reordered marks share their first byte and
  // the differing part begins inside a character. The NUL case gives its lengths explicitly, 3+1+1
  // bytes against 2+1+1, since a C string would end at the NUL.
  const Case cases[] = {
      {"same bytes", "# Café\n", "# Café\n", true},
      {"both empty", "", "", true},
      {"empty and not", "", "x", false},
      {"precomposed and decomposed", "Caf\u00e9", "Cafe\u0301", true},
      {"both decomposed, same", "Cafe\u0301", "Cafe\u0301", true},
      {"both decomposed, different", "Cafe\u0301", "Cafe\u0300", false},
      {"both in NFC, different", "Caf\u00e9", "Caf\u00e8", false},
      {"combining marks in either order", "a\u0323\u0307", "a\u0307\u0323", true},
      {"Hangul syllable and its jamo", "\uD55C", "\u1112\u1161\u11AB", true},
      {"angstrom sign and A with ring", "\u212B", "\u00C5", true},
      {"compatibility is not canonical", "\uFB01", "fi", false},
      {"decomposed, differing elsewhere", "Cafe\u0301 1", "Caf\u00e9 2", false},
      {"ill-formed bytes that differ", "e\xCC\x81\xFF", "e\xCC\x81\xFE", false},
      {"within long shared ends", head + "Cafe\u0301" + tail, head + "Caf\u00e9" + tail, true},
      {"within long shared ends, different", head + "Caf\u00e9 1" + tail,
       head + "Caf\u00e9 2" + tail, false},
      {"marks reordered after a shared letter", head + "e\u0323\u0301" + tail,
       head + "e\u0301\u0323" + tail, true},
      {"shared end starting with a mark", "\u00e9\u0323" + tail, "e\u0301\u0323" + tail, true},
      {"shared end starting with a mark, different", "\u00e8\u0323" + tail, "e\u0301\u0323" + tail,
       false},
      {"NUL inside", std::string("e\u0301\0a", 5), std::string("\u00e9\0a", 4), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared both ways round, since the answer must not depend on which text comes first.
    EXPECT_EQ(MarkdownDocument::textsEqual(c.a, c.b), c.equal);
    EXPECT_EQ(MarkdownDocument::textsEqual(c.b, c.a), c.equal);
  }
}

class MarkdownDocumentTest : public testing::Test {
protected:
  void SetUp() override
  {
    path = dir.write("doc.md", "# Hello\n\nCaf\u00e9\n").string();
    document = MarkdownDocument::create(path);
    document->readFromData(test::readFile(path));
    // Set after the first read, so that read is not counted.
    document->setOnChange([this] { ++changes; });
  }

  // Rewrites the file and gives it a modification time of its own, so each save is seen.
  void save(const std::string& bytes)
  {
    dir.write("doc.md", bytes);
    // Moves on by a whole second, so two saves in quick succession still have different times.
    ++savedAt;
    // Access time comes first, then modification time. The half second shows that fractions
    // survive: the first save is at 1600000001.5 s, which savedMicros gives as 1600000001500000.
    const struct timespec times[2] = {{savedAt, 500'000'000}, {savedAt, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // Widened to 64 bits before multiplying, because the product is far beyond 32 bits.
  std::int64_t savedMicros() const { return std::int64_t(savedAt) * 1'000'000 + 500'000; }

  // Reloads and waits until the reload has been applied or dropped.
  static void reload(MarkdownDocument& document)
  {
    bool done = false;
    document.reloadFromDisk([&] { done = true; });
    ASSERT_TRUE(test::spinUntil([&] { return done; }, 10));
  }

  test::TempDir dir;
  std::string path;
  std::shared_ptr<MarkdownDocument> document;
  int changes = 0;
  time_t savedAt = 1'600'000'000;
};

TEST_F(MarkdownDocumentTest, AnEmptyFileGivesAnEmptyText)
{
  auto empty = MarkdownDocument::create(dir.write("empty.md", "").string());
  int called = 0;
  empty->setOnChange([&] { ++called; });
  // The text goes from empty to empty, so neither this read nor the reload may call the callback,
  // but the reload must still record the file's date.
  empty->readFromData("");
  reload(*empty);
  EXPECT_EQ(empty->markdown(), "");
  EXPECT_EQ(called, 0);
  EXPECT_TRUE(empty->fileModificationDate());
}

TEST_F(MarkdownDocumentTest, ReloadsThatKeepTheTextOnlyRecordTheDate)
{
  const std::string text = "# Hello\n\nCaf\u00e9\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"the same bytes saved again", text},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text},
      {"decomposed accents", "# Hello\n\nCafe\u0301\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    save(c.bytes);
    reload(*document);
    // The counter is not reset between cases, so this also covers the ones before.
    EXPECT_EQ(changes, 0);
    // Compared byte by byte: after the decomposed save the document still holds the precomposed
    // text it had, and the byte-order mark has not become part of it.
    EXPECT_EQ(document->markdown(), text);
    EXPECT_EQ(document->fileModificationDate(), savedMicros());
  }
}

TEST_F(MarkdownDocumentTest, AReloadWithANewTextCallsOnChangeOnce)
{
  save("# Changed\n");
  reload(*document);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(document->markdown(), "# Changed\n");
  EXPECT_EQ(document->fileModificationDate(), savedMicros());

  // A UTF-16 mark over a body that is not UTF-16 decodes to the empty text: a change too.
  save("\xFF\xFE\x00\xD8");
  reload(*document);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(document->markdown(), "");
}

TEST_F(MarkdownDocumentTest, AFileThatCannotBeReadChangesNothing)
{
  // Saves and reloads the same text first, so that there is a recorded date which the failed
  // reloads could lose.
  save("# Hello\n\nCaf\u00e9\n");
  reload(*document);
  const auto date = document->fileModificationDate();
  const std::string text = document->markdown();

  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"deleted", [&] { std::filesystem::remove(path); }},
      {"a folder now", [&] { std::filesystem::create_directory(path); }},
      // Opening a FIFO for reading would wait for a writer; the reload must not.
      {"a FIFO now", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, folder or file. Without it mkfifo would fail, because
    // the path would still be taken by the folder.
    std::filesystem::remove_all(path);
    c.make();
    // Also checks that a failed reload still calls its completion, without which this wait would
    // run out.
    reload(*document);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(document->markdown(), text);
    EXPECT_EQ(document->fileModificationDate(), date);
  }

  // A document with no path must complete its reload as well, with an empty text and no date.
  auto withoutFile = MarkdownDocument::create(std::nullopt);
  reload(*withoutFile);
  EXPECT_EQ(withoutFile->markdown(), "");
  EXPECT_FALSE(withoutFile->fileModificationDate());
}

// Reloads read on the work queue and may finish in any order; only the newest one asked for
// applies, and a text read meanwhile wins over every reload asked before it.
TEST_F(MarkdownDocumentTest, OnlyTheNewestReloadApplies)
{
  int finished = 0;
  save("# First save\n");
  // The loop does not turn between the two requests, so the second is made before the first can be
  // applied. The first may read either save's bytes; it is dropped in both cases.
  document->reloadFromDisk([&] { ++finished; });
  save("# Second save\n");
  document->reloadFromDisk([&] { ++finished; });
  // Waits for both completions: a reload that is dropped still reports that it has finished.
  ASSERT_TRUE(test::spinUntil([&] { return finished == 2; }, 10));
  EXPECT_EQ(document->markdown(), "# Second save\n");
  // One change for two reloads shows that the older one was not applied even for a moment.
  EXPECT_EQ(changes, 1);

  save("# Third save\n");
  document->reloadFromDisk([&] { ++finished; });
  // Runs on the main thread before the loop turns again, so it takes effect ahead of the pending
  // reload. The counter goes from 1 to 2 for this read alone, and the third save never becomes the
  // text.
  document->readFromData("# Read meanwhile\n");
  ASSERT_TRUE(test::spinUntil([&] { return finished == 3; }, 10));
  EXPECT_EQ(document->markdown(), "# Read meanwhile\n");
  EXPECT_EQ(changes, 2);
}

TEST_F(MarkdownDocumentTest, AReadOnAnotherThreadAppliesOnTheMainThreadAndWaits)
{
  // Atomic because the worker and the main thread both touch these flags.
  std::atomic<bool> appliedOnMain{false}, returned{false}, appliedBeforeReturn{false};
  document->setOnChange([&] {
    appliedOnMain = MainQueue::isMainThread();
    // If returned is still false while the callback runs, the worker is still waiting inside
    // readFromData.
    appliedBeforeReturn = !returned;
  });
  std::thread reader([&] {
    document->readFromData("# From a worker\n");
    returned = true;
  });
  // The main thread has to turn its loop here before joining: the read is applied on this thread,
  // so joining at once would leave both threads waiting for each other. A failed wait does not end
  // the test, so the join below is still reached; destroying a joinable thread would terminate the
  // process.
  EXPECT_TRUE(test::spinUntil([&] { return returned.load(); }, 5.0));
  reader.join();
  EXPECT_TRUE(appliedOnMain);
  EXPECT_TRUE(appliedBeforeReturn);
  EXPECT_EQ(document->markdown(), "# From a worker\n");
}

TEST_F(MarkdownDocumentTest, SavingIsRefused)
{
  GErrorPtr error = document->dataForSaving();
  // Stops here if there is no error, since the checks below dereference it.
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED));
  EXPECT_STREQ(error->message, "feature unsupported");
  // The file must still hold exactly what the fixture wrote.
  EXPECT_EQ(test::readFile(path), "# Hello\n\nCaf\u00e9\n");
}

} // namespace
} // namespace orza
