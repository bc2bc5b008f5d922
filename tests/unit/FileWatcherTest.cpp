#include "Watch/FileWatcher.h"

#include "Watch/FileWatchRules.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace orza {
namespace {

using namespace FileWatchRules;
namespace fs = std::filesystem;

TEST(FileWatchRulesTest, EachBatchOfEventsHasOneReaction)
{
  struct Case {
    const char* name;
    std::uint32_t events;
    bool pathStillWatched;
    Reaction reaction;
  };
  const Case cases[] = {
      {"write in place", Modified, true, Reaction::Change},
      {"touch or chmod", Attributes, true, Reaction::Change},
      {"write, then metadata", Modified | Attributes, true, Reaction::Change},
      {"rename over or delete", Attributes | Deleted | WatchRemoved, true, Reaction::Rearm},
      {"mv away", Moved, true, Reaction::Rearm},
      {"kernel dropped the watch", WatchRemoved, true, Reaction::Rearm},
      {"lost events", Overflow, true, Reaction::Rearm},
      {"replaced while the old file is open", Attributes, false, Reaction::Rearm},
      {"written after it was replaced", Modified, false, Reaction::Rearm},
      {"nothing about the file", 0, false, Reaction::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(react(c.events, c.pathStillWatched), c.reaction);
    // The path is looked at only when the events themselves leave the question open.
    if (!needsIdentityCheck(c.events)) {
      EXPECT_EQ(react(c.events, !c.pathStillWatched), c.reaction);
    }
  }
}

TEST(FileWatchRulesTest, ALostFileIsTriedTwentyOneTimes)
{
  int attempts = 1;
  double waited = 0;
  AfterFailure next{false, 0, 0};
  for (int n = 0; !(next = afterFailedAttempt(n)).giveUp; n = next.nextAttempt) {
    EXPECT_EQ(next.nextAttempt, n + 1);
    waited += next.delay;
    ++attempts;
  }
  EXPECT_EQ(attempts, 21);
  EXPECT_DOUBLE_EQ(waited, 5.0);
  EXPECT_FALSE(successReportsChange(0));
  EXPECT_TRUE(successReportsChange(1));
}

class FileWatcherTest : public testing::Test {
protected:
  void SetUp() override { path = dir.write("doc.md", "a\n").string(); }

  void startWatching()
  {
    watcher = std::make_unique<FileWatcher>(path, [this] { ++changes; });
    ASSERT_TRUE(watcher->isWatching());
  }

  // Ends a death test's child. _Exit skips the fixture's destructor, so the child's own
  // temporary folder is removed here.
  [[noreturn]] void leave(int code)
  {
    std::error_code ignored;
    fs::remove_all(dir.path(), ignored);
    std::_Exit(code);
  }

  // Runs `script` in sh with $F the watched file and $D its folder.
  void shell(const std::string& script)
  {
    g_setenv("F", path.c_str(), TRUE);
    g_setenv("D", dir.path().c_str(), TRUE);
    const char* argv[] = {"/bin/sh", "-ec", script.c_str(), nullptr};
    int status = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                             nullptr, nullptr, nullptr, &status, &error))
        << error->message;
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << script;
  }

  // Appends a line in this process: the kernel has queued the event when this returns.
  void append(const std::string& line)
  {
    std::ofstream(path, std::ios::binary | std::ios::app) << line << "\n";
  }

  // Waits for the change count to reach `wanted`, then shows that no further change follows.
  void expectChanges(int wanted)
  {
    ASSERT_TRUE(test::spinUntil([&] { return changes >= wanted; }, kChangeArrives))
        << "changes: " << changes;
    EXPECT_TRUE(test::neverWithin(kFurtherChange, [&] { return changes > wanted; }))
        << "changes: " << changes;
  }

  // A change is reported within a re-arm, a retry and the debounce; this leaves room for a
  // loaded machine, where timers fire late.
  static constexpr double kChangeArrives = 10;
  // A further change would come at the latest after a re-arm that found no file, one retry
  // and the debounce; the rest is room for timers that fire late on a busy machine.
  static constexpr double kFurtherChange = rearmDelay + retryDelay + debounceDelay + 0.25;

  test::TempDir dir;
  std::string path;
  int changes = 0;
  std::unique_ptr<FileWatcher> watcher;
};

TEST_F(FileWatcherTest, EveryWayOfSavingGivesExactlyOneChangeAndKeepsFollowingThePath)
{
  struct Case {
    const char* name;
    const char* script;
    bool holdOldFileOpen;
  };
  const Case cases[] = {
      {"write in place", "printf 'b\\n' > \"$F\"", false},
      {"append", "printf 'b\\n' >> \"$F\"", false},
      {"write a temporary file and rename it over",
       "printf 'b\\n' > \"$D/.t\"; mv \"$D/.t\" \"$F\"", false},
      {"sed -i", "sed -i s/a/b/ \"$F\"", false},
      {"cp over", "printf 'b\\n' > \"$D/o\"; cp \"$D/o\" \"$F\"", false},
      {"delete and re-create at once", "rm \"$F\"; printf 'b\\n' > \"$F\"", false},
      {"touch", "touch -d 2001-01-01 \"$F\"", false},
      {"chmod", "chmod 600 \"$F\"", false},
      {"rename over while the old file is open", "printf 'b\\n' > \"$D/.t\"; mv \"$D/.t\" \"$F\"",
       true},
      {"delete and re-create while the old file is open", "rm \"$F\"; printf 'b\\n' > \"$F\"",
       true},
      {"rename over a file with a second link",
       "ln \"$F\" \"$D/link\"; printf 'b\\n' > \"$D/.t\"; mv \"$D/.t\" \"$F\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell("rm -f \"$D\"/*; printf 'a\\n' > \"$F\"");
    changes = 0;
    startWatching();
    int held = c.holdOldFileOpen ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;

    shell(c.script);
    expectChanges(1);
    EXPECT_TRUE(watcher->isWatching());

    // The watch is on whatever file now has the path.
    shell("printf 'c\\n' >> \"$F\"");
    expectChanges(2);

    watcher.reset();
    if (held >= 0)
      ::close(held);
  }
}

TEST_F(FileWatcherTest, ABurstOfWritesGivesOneChangeAfterTheLast)
{
  startWatching();
  // Each write reaches the watcher on its own, microseconds after the one before: far inside
  // the debounce, which each of them starts again.
  for (int i = 0; i < 5; ++i) {
    append("more");
    test::dispatchReady();
  }
  EXPECT_EQ(changes, 0);
  expectChanges(1);
}

TEST_F(FileWatcherTest, DeleteReportsOnceThenRetriesUntilTheFileIsBack)
{
  startWatching();
  shell("rm \"$F\"");
  ASSERT_TRUE(test::spinUntil([&] { return changes == 1; }, kChangeArrives));
  EXPECT_FALSE(watcher->isWatching());

  // Retries that find no file report nothing; this spans several of them.
  constexpr double kSeveralRetries = 3 * retryDelay + debounceDelay;
  EXPECT_TRUE(test::neverWithin(kSeveralRetries, [&] { return changes > 1; }));
  EXPECT_FALSE(watcher->isWatching());
  shell("printf 'back\\n' > \"$F\"");
  expectChanges(2);
  EXPECT_TRUE(watcher->isWatching());
}

TEST_F(FileWatcherTest, MovingTheFileAwayLeavesThePathWatchedForItsReturn)
{
  startWatching();
  shell("mv \"$F\" \"$D/elsewhere.md\"");
  ASSERT_TRUE(test::spinUntil([&] { return changes == 1; }, kChangeArrives));
  EXPECT_FALSE(watcher->isWatching());

  // The moved file is not followed.
  shell("printf 'x\\n' >> \"$D/elsewhere.md\"");
  EXPECT_TRUE(test::neverWithin(kFurtherChange, [&] { return changes > 1; }));

  shell("mv \"$D/elsewhere.md\" \"$F\"");
  ASSERT_TRUE(test::spinUntil([&] { return changes == 2; }, kChangeArrives));
  EXPECT_TRUE(watcher->isWatching());
}

TEST_F(FileWatcherTest, AFileMissingAtTheStartIsPickedUpWhenItAppears)
{
  const std::string later = dir.file("later.md").string();
  FileWatcher early(later, [this] { ++changes; });
  // The first attempt, made at once, has failed: the file appears while the watcher retries.
  EXPECT_FALSE(early.isWatching());
  dir.write("later.md", "now\n");
  ASSERT_TRUE(test::spinUntil([&] { return changes == 1; }, kChangeArrives));
  EXPECT_TRUE(early.isWatching());
}

TEST_F(FileWatcherTest, DroppingTheWatcherCancelsAPendingChange)
{
  // The events reach the watcher before it goes, so its debounce, and after the delete its
  // re-arm, are pending when it is dropped.
  startWatching();
  append("b");
  test::dispatchReady();
  watcher.reset();
  EXPECT_TRUE(test::neverWithin(kFurtherChange, [&] { return changes > 0; }));

  // Also while re-arming after a delete: nothing scheduled may run afterwards.
  startWatching();
  shell("rm \"$F\"");
  test::dispatchReady();
  watcher.reset();
  shell("printf 'back\\n' > \"$F\"");
  EXPECT_TRUE(test::neverWithin(kFurtherChange, [&] { return changes > 0; }));
}

TEST_F(FileWatcherTest, TheOwnerMayDropTheWatcherFromItsCallback)
{
  watcher = std::make_unique<FileWatcher>(path, [this] {
    ++changes;
    watcher.reset();
  });
  shell("printf 'b\\n' >> \"$F\"");
  ASSERT_TRUE(test::spinUntil([&] { return changes == 1; }, kChangeArrives));
  EXPECT_EQ(watcher, nullptr);
  shell("printf 'c\\n' >> \"$F\"");
  EXPECT_TRUE(test::neverWithin(kFurtherChange, [&] { return changes > 1; }));
}

// The watcher's "gave up" line is looked for in a child process (a death test run in threadsafe
// style starts the binary afresh), because GLib allows one writer function per process and
// other suites of this binary install their own. When the line came, on the monotonic clock;
// any other line of the watcher's channel ends the child at once.
gint64 gaveUpAt = 0;

GLogWriterOutput recordGaveUp(GLogLevelFlags, const GLogField* fields, gsize count, gpointer)
{
  std::string domain, message;
  for (gsize i = 0; i < count; ++i) {
    std::string key = fields[i].key;
    if (key == "GLIB_DOMAIN")
      domain = static_cast<const char*>(fields[i].value);
    else if (key == "MESSAGE")
      message = static_cast<const char*>(fields[i].value);
  }
  if (domain == "orza-watch" && message == "gave up watching doc.md") {
    gaveUpAt = g_get_monotonic_time();
    return G_LOG_WRITER_HANDLED;
  }
  std::fprintf(stderr, "unexpected log line: %s %s\n", domain.c_str(), message.c_str());
  std::_Exit(2);
}

// The watcher gives up 5.05 s after the delete (a re-arm, then twenty retries); this is room for
// timers that fire late.
constexpr double kGivingUpArrives = 30;

TEST_F(FileWatcherTest, DeletedForGoodGivesUpAfterFiveSecondsWithALogLine)
{
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        g_setenv("G_MESSAGES_DEBUG", "orza-watch", TRUE);
        g_log_set_writer_func(recordGaveUp, nullptr, nullptr);
        startWatching();
        shell("rm \"$F\"");
        const gint64 deleted = g_get_monotonic_time();
        if (!test::spinUntil([] { return gaveUpAt != 0; }, kGivingUpArrives))
          leave(3);
        // Timers never fire early, so the line can come no sooner.
        if (gaveUpAt - deleted < 4'900'000)
          leave(4);
        if (changes != 1)
          leave(5);
        leave(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(FileWatcherTest, AfterGivingUpTheWatcherStaysQuiet)
{
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        g_setenv("G_MESSAGES_DEBUG", "orza-watch", TRUE);
        g_log_set_writer_func(recordGaveUp, nullptr, nullptr);
        startWatching();
        shell("rm \"$F\"");
        if (!test::spinUntil([] { return gaveUpAt != 0; }, kGivingUpArrives))
          leave(3);
        shell("printf 'back\\n' > \"$F\"");
        // A watcher still retrying would find the file within one retry and the debounce.
        if (!test::neverWithin(kFurtherChange, [&] { return changes > 1; }))
          leave(4);
        if (changes != 1 || watcher->isWatching())
          leave(5);
        leave(0);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
// More watchers than a process may have inotify instances or descriptors (the per-user
// instance limit is 128 by default, the descriptor limit often 1024): every one is armed and
// hears its own file, and no more than one descriptor is used for all of them.
TEST_F(FileWatcherTest, ManyWatchersShareOneInotifyInstance)
{
  auto inotifyDescriptors = [] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify")
        ++count;
    }
    return count;
  };
  const int before = inotifyDescriptors();

  constexpr int count = 1500;
  std::vector<std::string> paths;
  std::vector<int> heard(count, 0);
  std::vector<std::unique_ptr<FileWatcher>> watchers;
  for (int i = 0; i < count; ++i) {
    paths.push_back(dir.write("many/" + std::to_string(i) + ".md", "x\n").string());
    watchers.push_back(std::make_unique<FileWatcher>(paths.back(), [&heard, i] { ++heard[i]; }));
    ASSERT_TRUE(watchers.back()->isWatching()) << i;
  }
  EXPECT_LE(inotifyDescriptors() - before, 1);

  const int touched[] = {0, 1, count / 2, count - 1};
  for (int i : touched)
    shell("printf 'y\\n' >> '" + paths[i] + "'");
  ASSERT_TRUE(test::spinUntil(
      [&] {
        return std::all_of(std::begin(touched), std::end(touched),
                           [&](int i) { return heard[i] > 0; });
      },
      kChangeArrives));
  EXPECT_TRUE(test::neverWithin(kFurtherChange, [&] {
    return std::accumulate(heard.begin(), heard.end(), 0) > static_cast<int>(std::size(touched));
  }));
  for (int i = 0; i < count; ++i) {
    const bool expected = std::find(std::begin(touched), std::end(touched), i) != std::end(touched);
    ASSERT_EQ(heard[i], expected ? 1 : 0) << i;
  }
}

// Two names of one inode get one kernel watch between them; dropping one watcher must not
// take the watch away from the other.
TEST_F(FileWatcherTest, WatchersOfOneInodeKeepHearingWhenTheOtherGoes)
{
  auto second = dir.file("second.md").string();
  ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
  int secondChanges = 0;
  startWatching();
  auto other = std::make_unique<FileWatcher>(second, [&] { ++secondChanges; });
  ASSERT_TRUE(other->isWatching());

  shell("printf 'b\\n' >> \"$F\"");
  ASSERT_TRUE(test::spinUntil([&] { return changes >= 1 && secondChanges >= 1; }, kChangeArrives));
  EXPECT_TRUE(test::neverWithin(kFurtherChange, [&] { return changes > 1 || secondChanges > 1; }));

  watcher.reset();
  shell("printf 'c\\n' >> \"$F\"");
  ASSERT_TRUE(test::spinUntil([&] { return secondChanges >= 2; }, kChangeArrives));
  EXPECT_TRUE(test::neverWithin(kFurtherChange, [&] { return secondChanges > 2; }));

  startWatching();
  other.reset();
  shell("printf 'd\\n' >> \"$F\"");
  expectChanges(2);
}

} // namespace orza
