// Document windows under faults: the web process killed mid-render, the file and its folder
// changed under the window in every hostile way, a storm of saves, many windows reloading at
// once and a config folder that cannot be written. The window must keep showing the file's
// current content and never crash.

#include "tests/gui/DocumentTestSupport.h"

#include "Render/DocumentHTML.h"
#include "Support/DocumentLimit.h"
#include "Support/Preferences.h"
#include "Support/SignalConnection.h"
#include "Watch/FileWatchRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orza {
namespace {

namespace fs = std::filesystem;

void writeInPlace(const fs::path& file, const std::string& text)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

void writeAndRename(const fs::path& file, const std::string& text)
{
  fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
  }
  fs::rename(temporary, file);
}

bool shows(DocumentWindowController& controller, const std::string& marker, double seconds = 20)
{
  return test::spinUntil(
      [&] { return test::articleText(controller).find(marker) != std::string::npos; }, seconds);
}

// The watcher reacts to a change at the latest after a re-arm that finds no file, a retry and
// the debounce, and the window reads, converts and shows a small file in a few tens of
// milliseconds more; the rest is room for a loaded machine. A change of what the window shows
// that has not come by then will not come.
constexpr double kWindowReacts =
    FileWatchRules::rearmDelay + FileWatchRules::retryDelay + FileWatchRules::debounceDelay + 0.5;

bool stopsShowing(DocumentWindowController& controller, const std::string& marker)
{
  return test::articleText(controller).find(marker) == std::string::npos;
}

class FaultTest : public test::DocumentWindowFixture {};

// The web process all pages share, alive (not a zombie waiting to be reaped); 0 for none.
int webProcess()
{
  for (int pid : test::processTree()) {
    if (test::processName(pid) != "WebKitWebProces")
      continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z')
      return pid;
  }
  return 0;
}

// One window, its process killed ten times while a new text is converting or on its way: each
// text is shown all the same. The kill comes once the page before it was shown.
TEST_F(FaultTest, ShowsTheDocumentAgainEachTimeTheWebProcessIsKilledDuringARender)
{
  auto controller = openShown(dir.write("crash.md", "# Round 0\n"));
  ASSERT_TRUE(controller);
  WebKitWebView* view = controller->renderView().webView();
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    const std::string marker = "Round " + std::to_string(round);
    // The new text is still converting (or on its way to the page) when the process dies.
    controller->document().readFromData("# " + marker + "\n\nSome text for round " +
                                        std::to_string(round) + ".\n");
    webkit_web_view_terminate_web_process(view);
    ASSERT_TRUE(shows(*controller, marker, 30)) << "shown: " << test::articleText(*controller);
  }
  EXPECT_EQ(test::openDocumentWindows(), 1);
}

// A document long enough that its page takes a while to take it in.
std::string longText(const std::string& marker)
{
  std::string text = "# " + marker + "\n\n";
  for (int i = 0; i < 3000; ++i)
    text +=
        "Paragraph " + std::to_string(i) + " of " + marker + ", with *some* `markup` in it.\n\n";
  return text;
}

// Five windows, each showing its own long document.
std::vector<std::shared_ptr<DocumentWindowController>>
openFive(test::DocumentWindowFixture& fixture, test::TempDir& dir,
         const std::function<std::shared_ptr<DocumentWindowController>(const fs::path&)>& open)
{
  std::vector<std::shared_ptr<DocumentWindowController>> windows;
  for (int i = 0; i < 5; ++i) {
    auto controller =
        open(dir.write("w" + std::to_string(i) + ".md", longText("Window " + std::to_string(i))));
    if (!controller)
      return {};
    windows.push_back(controller);
  }
  return windows;
}

// The engine ends the whole viewer when a web process it has just started dies before telling
// it its process id (see docs/ARCHITECTURE.md), so these tests kill a process only once it has
// shown a page: a display on its way was sent to a loaded shell. Reloaded after the first
// death, each window has a web process of its own, which only the engine can name: from then
// on a window's process is ended through the engine.
TEST_F(FaultTest, FiveWindowsComeBackWhenTheProcessDiesTwiceTheSecondTimeUnderTheirReplays)
{
  auto windows = openFive(*this, dir, [this](const fs::path& path) { return openShown(path); });
  ASSERT_EQ(windows.size(), 5u);
  const int shared = webProcess();
  ASSERT_NE(shared, 0);
  ASSERT_EQ(kill(shared, SIGKILL), 0);

  // The documents shown again are on their way to the replacements' pages: those die too.
  std::vector<DocumentWindowController*> onTheirWay;
  ASSERT_TRUE(test::spinUntil(
      [&] {
        onTheirWay.clear();
        for (const auto& window : windows)
          if (window->renderView().displayOnItsWay())
            onTheirWay.push_back(window.get());
        return onTheirWay.size() >= 2;
      },
      60));
  for (DocumentWindowController* window : onTheirWay)
    webkit_web_view_terminate_web_process(window->renderView().webView());

  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(shows(*windows[i], "Paragraph 2999 of Window " + std::to_string(i), 60))
        << "shown: " << test::articleText(*windows[i]).substr(0, 200);
  }
  EXPECT_EQ(test::openDocumentWindows(), 5);
}

// The deaths of one window's web process, and whether one was asked for and has not come yet.
struct Deaths {
  int count = 0;
  bool ending = false;
  static void onDied(Deaths& deaths, WebKitWebView*, WebKitWebProcessTerminationReason)
  {
    ++deaths.count;
    deaths.ending = false;
  }
};

TEST_F(FaultTest, ADocumentThatKillsTheProcessWheneverItIsShownIsGivenUpAndTheOthersComeBack)
{
  auto windows = openFive(*this, dir, [this](const fs::path& path) { return openShown(path); });
  ASSERT_EQ(windows.size(), 5u);
  DocumentWindowController& killer = *windows[2];
  WebKitWebView* killerView = killer.renderView().webView();
  auto deaths = std::make_shared<Deaths>();
  ScopedConnection counting(killerView,
                            connectWeak<&Deaths::onDied>(killerView, "web-process-terminated",
                                                         std::weak_ptr<Deaths>(deaths)));
  // Its new text is what kills its process, every time it reaches the page: the one all the
  // windows share at first, then one of its own.
  killer.document().readFromData(longText("Deadly"));
  auto othersBack = [&] {
    for (int i = 0; i < 5; ++i)
      if (i != 2 &&
          test::articleText(*windows[i]).find("Paragraph 2999 of Window " + std::to_string(i)) ==
              std::string::npos)
        return false;
    return true;
  };
  ASSERT_TRUE(test::spinUntil(
      [&] {
        // The page's notice that it gave up is harmless; the document is not.
        if (!deaths->ending && deaths->count < 10 && killer.renderView().displayOnItsWay() &&
            !killer.renderView().gaveUp()) {
          deaths->ending = true;
          webkit_web_view_terminate_web_process(killerView);
        }
        return test::articleText(killer).find("This document is not shown.") != std::string::npos &&
               othersBack();
      },
      120))
      << "died " << deaths->count << " times; the killer shows "
      << test::articleText(killer).substr(0, 200);
  // Shown as a new text, then shown again alone once the others were back.
  EXPECT_EQ(deaths->count, 2);
  EXPECT_TRUE(killer.renderView().gaveUp());
  EXPECT_EQ(test::articleText(killer).find("Deadly"), std::string::npos);

  // It changes: the next text is shown as any other.
  killer.document().readFromData("# Harmless now\n");
  EXPECT_TRUE(shows(killer, "Harmless now"));
  EXPECT_FALSE(killer.renderView().gaveUp());
}

TEST_F(FaultTest, FollowsTheFileThroughDeletionReplacementTruncationAndRestoration)
{
  auto path = dir.write("fragile.md", "# Original\n");
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  const bool root = geteuid() == 0;

  // `expected` is the text the page shows afterwards: nullopt keeps the previous text.
  const struct {
    const char* name;
    std::function<void()> act;
    std::optional<std::string> expected;
    bool needsNonRoot = false;
  } steps[] = {
      {"replaced by rename", [&] { writeAndRename(path, "# Replaced\n"); }, "Replaced"},
      {"truncated to zero", [&] { fs::resize_file(path, 0); }, ""},
      {"written again", [&] { writeInPlace(path, "# Refilled\n"); }, "Refilled"},
      {"deleted", [&] { fs::remove(path); }, std::nullopt},
      {"re-created", [&] { writeInPlace(path, "# Recreated\n"); }, "Recreated"},
      {"made unreadable",
       [&] {
         writeInPlace(path, "# Hidden\n");
         fs::permissions(path, fs::perms::none);
       },
       std::nullopt, true},
      {"readable again",
       [&] {
         fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
         writeInPlace(path, "# Readable\n");
       },
       "Readable", true},
      {"restored", [&] { writeAndRename(path, "# Restored\n"); }, "Restored"},
  };

  std::string last = "Original";
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.needsNonRoot && root)
      continue; // root reads any file; as root, tests/run-unprivileged.sh runs this again
    step.act();
    if (!step.expected) {
      EXPECT_TRUE(test::neverWithin(kWindowReacts, [&] { return stopsShowing(*controller, last); }))
          << "shown: " << test::articleText(*controller);
    } else if (step.expected->empty()) {
      EXPECT_TRUE(test::spinUntil([&] { return test::articleText(*controller).empty(); }, 20))
          << "shown: " << test::articleText(*controller);
    } else {
      EXPECT_TRUE(shows(*controller, *step.expected))
          << "shown: " << test::articleText(*controller);
      last = *step.expected;
    }
  }
  EXPECT_EQ(test::openDocumentWindows(), 1);
}

TEST_F(FaultTest, KeepsTheLastTextWhenTheFolderIsRenamedAway)
{
  auto path = dir.write("moving/away.md", "# Before the move\n");
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  fs::rename(dir.file("moving"), dir.file("moved"));
  EXPECT_TRUE(test::neverWithin(kWindowReacts,
                                [&] { return stopsShowing(*controller, "Before the move"); }))
      << "shown: " << test::articleText(*controller);
  // The old place gets a new folder and file. The change of the moved file shows the watcher
  // that its path names another file now, so it follows the path to the new one.
  dir.write("moving/away.md", "# A new file\n");
  writeInPlace(dir.file("moved/away.md"), "# Moved and changed\n");
  EXPECT_TRUE(shows(*controller, "A new file")) << "shown: " << test::articleText(*controller);
  EXPECT_EQ(test::openDocumentWindows(), 1);
}

// Partial reads of an in-place save must never count as an older version, so the number is
// followed by a terminator the reader only sees once the whole text is there.
TEST_F(FaultTest, TwoHundredSavesInARowEndOnTheLastTextNeverGoingBack)
{
  auto text = [](int version) {
    return "# Version " + std::to_string(version) + " end\n\nBody of version " +
           std::to_string(version) + ".\n";
  };
  auto path = dir.write("storm.md", text(0));
  auto controller = openShown(path);
  ASSERT_TRUE(controller);

  std::vector<int> shown;
  test::OnDisplayed hook(*controller, [&](const std::string&) {
    const auto& last = controller->renderView().lastDisplay();
    std::smatch match;
    if (last && std::regex_search(*last->html, match, std::regex("Version ([0-9]+) end")))
      shown.push_back(std::stoi(match[1]));
  });
  // Each save follows as soon as the window has read the one before, while that one is still
  // being converted and shown.
  for (int version = 1; version <= 200; ++version) {
    if (version % 2)
      writeAndRename(path, text(version));
    else
      writeInPlace(path, text(version));
    ASSERT_TRUE(
        test::spinUntil([&] { return controller->document().markdown() == text(version); }, 30))
        << "version " << version << " was never read";
  }
  ASSERT_TRUE(test::spinUntil([&] { return !shown.empty() && shown.back() == 200; }, 30))
      << "shown: " << testing::PrintToString(shown);
  EXPECT_TRUE(test::neverWithin(kWindowReacts, [&] { return shown.back() != 200; }));
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << testing::PrintToString(shown);
  EXPECT_EQ(shown.back(), 200);
  EXPECT_NE(test::articleText(*controller).find("Version 200 end"), std::string::npos);
}

TEST_F(FaultTest, TwentyWindowsInOneFolderEachShowTheirOwnNewText)
{
  constexpr int count = 20;
  std::vector<fs::path> paths;
  std::vector<std::shared_ptr<DocumentWindowController>> controllers;
  for (int i = 0; i < count; ++i) {
    paths.push_back(
        dir.write("shared/file" + std::to_string(i) + ".md", "# Old " + std::to_string(i) + "\n"));
    auto controller = openShown(paths.back());
    ASSERT_TRUE(controller) << i;
    controllers.push_back(controller);
  }
  for (int i = 0; i < count; ++i)
    writeAndRename(paths[i], "# New text of file " + std::to_string(i) + " done\n");
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const std::string marker = "New text of file " + std::to_string(i) + " done";
    EXPECT_TRUE(shows(*controllers[i], marker, 30))
        << "shown: " << test::articleText(*controllers[i]);
  }
  EXPECT_EQ(test::openDocumentWindows(), count);
}

// Files past the limit, opened while other documents are open: each gets a window that names
// it, its size and the limit, nothing is read (the sparse files would take gigabytes), and the
// other windows stay as they were.
TEST_F(FaultTest, AFilePastTheLimitOpensBesideOtherWindowsAndSaysWhy)
{
  auto first = openShown(dir.write("first.md", "# First\n"));
  auto second = openShown(dir.write("second.md", "# Second\n"));
  ASSERT_TRUE(first && second);
  const struct {
    const char* name;
    std::uint64_t size;
  } cases[] = {
      {"one byte past the limit", kMaxDocumentBytes + 1},
      {"three gigabytes", std::uint64_t(3) << 30},
      {"a hundred gigabytes", std::uint64_t(100) << 30},
  };
  int windows = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".md";
    auto path = dir.write(name, "");
    fs::resize_file(path, c.size); // sparse: no disk, and no memory unless something reads it
    auto controller = openShown(path);
    ASSERT_TRUE(controller) << "no window, or it never showed anything";
    EXPECT_EQ(test::articleText(*controller), DocumentHTML::tooLargeMessage(name, c.size) + "\n");
    EXPECT_TRUE(controller->document().markdown().empty());
    EXPECT_EQ(test::openDocumentWindows(), ++windows);
    EXPECT_EQ(test::openAlerts().size(), 0u);
  }
  EXPECT_EQ(test::articleText(*first), "First\n");
  EXPECT_EQ(test::articleText(*second), "Second\n");
}

// A file that grows past the limit while it is shown: the next reload shows the message, never
// the old text, and the text comes back once the file is small again.
TEST_F(FaultTest, AFileThatGrowsPastTheLimitShowsWhyUntilItShrinks)
{
  auto path = dir.write("growing.md", "# Small\n");
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  const std::uint64_t grown = kMaxDocumentBytes + (1u << 20);
  fs::resize_file(path, grown);
  const std::string message = DocumentHTML::tooLargeMessage("growing.md", grown) + "\n";
  EXPECT_TRUE(test::spinUntil([&] { return test::articleText(*controller) == message; }, 20))
      << "shown: " << test::articleText(*controller);
  writeInPlace(path, "# Small again\n");
  EXPECT_TRUE(shows(*controller, "Small again")) << "shown: " << test::articleText(*controller);
  EXPECT_EQ(test::openAlerts().size(), 0u);
}

// A file where the config folder should be: no preference can be stored, and the window's
// commands work all the same.
TEST_F(FaultTest, TheWindowWorksWhenPreferencesCannotBeStored)
{
  dir.write("config-blocker", "not a folder");
  Preferences::setStoreFolderForTesting(dir.file("config-blocker").string() + "/orza");
  auto controller = openShown(dir.write("prefs.md", "# Preferences\n\n## Part\n"));
  ASSERT_TRUE(controller);
  WebKitWebView* view = controller->renderView().webView();

  const bool before = controller->tocVisible();
  controller->toggleTOC();
  EXPECT_EQ(controller->tocVisible(), !before);
  EXPECT_TRUE(test::spinUntil(
      [&] {
        return test::evaluate(
                   view, "String(document.documentElement.classList.contains('toc-visible'))") ==
               (before ? "false" : "true");
      },
      10));

  controller->zoomInDocument();
  controller->zoomInDocument();
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.25);
  controller->actualSizeDocument();
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.0);
  EXPECT_TRUE(fs::is_regular_file(dir.file("config-blocker")));

  controller.reset();
  test::closeEverything();
  Preferences::setStoreFolderForTesting(std::nullopt);
}

} // namespace
} // namespace orza
