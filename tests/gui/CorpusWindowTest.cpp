// Hostile and odd files opened in real windows: each renders, the main loop keeps turning
// while it converts, and nothing from the document runs. The large cases (tens of megabytes,
// a hundred thousand footnotes, one 10 MB line) show their first and their last text. Paths
// that are no readable file give one alert and no window.

#include "tests/gui/DocumentTestSupport.h"
#include "tests/support/Corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orza {
namespace {

namespace fs = std::filesystem;

// Records the longest gap between the ticks of a 10 ms timeout on the default main context,
// from construction to destruction.
class LoopWatch {
public:
  LoopWatch() : last_(g_get_monotonic_time()) { source_ = g_timeout_add(10, tick, this); }
  ~LoopWatch() { g_source_remove(source_); }
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;

  // Includes the time since the last tick, so a loop stuck right now counts too.
  double longestGapSeconds() const
  {
    return std::max(longest_, g_get_monotonic_time() - last_) / 1e6;
  }

private:
  static gboolean tick(gpointer data)
  {
    auto* self = static_cast<LoopWatch*>(data);
    gint64 now = g_get_monotonic_time();
    self->longest_ = std::max(self->longest_, now - self->last_);
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }

  guint source_ = 0;
  gint64 last_ = 0;
  gint64 longest_ = 0;
};

class CorpusWindowTest : public testing::Test {
protected:
  void SetUp() override { test::closeEverything(); }
  void TearDown() override { test::closeEverything(); }

  test::TempDir dir;
};

// Anything the page's own script did not put there: a handler attribute or a script element
// that would set the marker, or the marker having been set.
constexpr const char* executedScript = R"((() => {
  if (document.title.includes('pwned')) return 'title: ' + document.title;
  for (const element of document.querySelectorAll('#content *')) {
    if (element.localName === 'script') return 'a script element';
    for (const attribute of element.attributes)
      if (/^on/i.test(attribute.name)) return 'handler ' + attribute.name;
  }
  return 'clean';
})())";

TEST_F(CorpusWindowTest, EveryCaseRendersWithoutBlockingTheLoopOrRunningAnything)
{
  // The first page view of the process starts the web engine on the main thread, which has
  // nothing to do with the document; one ordinary window first keeps that out of the figures.
  {
    auto warmUp = test::openAndWait(dir.write("warm-up.md", "# Warm\n").string(), 60);
    ASSERT_TRUE(warmUp && warmUp->windowController());
    ASSERT_TRUE(test::spinUntil([&] { return warmUp->windowController()->hasRendered(); }, 60));
    warmUp.reset();
    test::closeEverything();
  }
  for (const auto& testCase : test::corpus()) {
    if (testCase.large)
      continue;
    SCOPED_TRACE(testCase.name);
    auto path = dir.write(std::string(testCase.name) + ".md", testCase.bytes());

    LoopWatch watch;
    test::DisplayCounter displays;
    auto document = test::openAndWait(path.string(), 60);
    ASSERT_TRUE(document && document->windowController()) << "no window";
    auto controller = document->windowController();
    // The first display may already have completed while the file was opened.
    displays.attach(*controller);
    EXPECT_TRUE(controller->hasRendered() || displays.waitFor(1, 60)) << "never displayed";
    EXPECT_TRUE(test::spinUntil([&] { return controller->hasRendered(); }, 60));
    EXPECT_LT(watch.longestGapSeconds(), 1.0);

    WebKitWebView* view = controller->renderView().webView();
    EXPECT_EQ(test::evaluate(view, executedScript), "clean");
    // Event handlers run asynchronously (an image error, an SVG load): give them a moment.
    test::spinFor(0.3);
    EXPECT_EQ(test::evaluate(view, "String(document.title.includes('pwned'))"), "false");
    EXPECT_EQ(test::openAlerts().size(), 0u);

    controller.reset();
    document.reset();
    test::closeEverything();
  }
}

// The start of the article's first block, the end of its last one, and whether the last one
// has been laid out; the page's own world, so nothing is built on the
// scale of the document.
constexpr const char* endsOfArticle = R"((() => {
  const article = document.getElementById('content');
  let first = article.firstElementChild;
  while (first && first.classList.contains('orza-group')) first = first.firstElementChild;
  let last = article.lastElementChild;
  while (last && last.classList.contains('orza-group')) last = last.lastElementChild;
  if (!first || !last) return 'empty';
  return first.textContent.trim().slice(0, 12) + ' | ' + last.textContent.trim().slice(-12) +
         ' | ' + (last.getClientRects().length > 0);
})())";

TEST_F(CorpusWindowTest, LargeCasesShowTheirFirstAndLastTextWithoutStallingTheLoop)
{
  if (test::underSanitizer())
    GTEST_SKIP() << "the large cases take minutes under the sanitizers";
  const struct {
    const char* name;
    const char* ends; // what endsOfArticle gives once the whole document shows
    // Go to the end as a reader would, instead of waiting for the page to lay out the rest
    // in the background (well over a minute for the first 4 MiB of the 50 MB file).
    bool jumpToEnd;
  } cases[] = {
      {"footnotes-100000", "Text1\nText2\n | note 99999 \u21a9 | true", false},
      // Past the page's limit: the start of the text, then the note.
      {"long-line-10mb", "word word wo | B are shown. | true", false},
      {"huge-50mb", "Section | B are shown. | true", true},
  };
  {
    auto warmUp = test::openAndWait(dir.write("warm-up.md", "# Warm\n").string(), 60);
    ASSERT_TRUE(warmUp && warmUp->windowController());
    ASSERT_TRUE(test::spinUntil([&] { return warmUp->windowController()->hasRendered(); }, 60));
    warmUp.reset();
    test::closeEverything();
  }
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto found =
        std::find_if(test::corpus().begin(), test::corpus().end(),
                     [&](const auto& c) { return std::strcmp(c.name, row.name) == 0; });
    ASSERT_NE(found, test::corpus().end());
    // The window opens on a small file that is then saved over with the case, so the spinner
    // can be watched from the start of the conversion.
    auto path = dir.write(std::string(row.name) + ".md", "# Before\n");
    auto document = test::openAndWait(path.string(), 60);
    ASSERT_TRUE(document && document->windowController()) << "no window";
    auto controller = document->windowController();
    ASSERT_TRUE(test::spinUntil([&] { return controller->hasRendered(); }, 60));
    GtkWidget* spinner = test::findSpinner(GTK_WIDGET(controller->window()));
    ASSERT_NE(spinner, nullptr);
    const std::string bytes = found->bytes();

    const gint64 start = g_get_monotonic_time();
    LoopWatch watch;
    dir.write(std::string(row.name) + ".md", bytes);
    bool spun = false;
    auto handedOver = [&] {
      spun = spun || gtk_widget_get_visible(spinner);
      const auto& last = controller->renderView().lastDisplay();
      return last && last->html.find("Before") == std::string::npos;
    };
    ASSERT_TRUE(test::spinUntil(handedOver, 240)) << "the conversion never ended";
    const double converted = (g_get_monotonic_time() - start) / 1e6;
    // The spinner shows once a conversion has taken 0.3 s. How long these take depends on the
    // machine (the cut 10 MB line takes 0.2 to 0.5 s), so only one that took clearly longer
    // than the delay must have shown it.
    if (converted > 0.5) {
      EXPECT_TRUE(spun) << "no spinner during a conversion of " << converted << " s";
    }
    EXPECT_FALSE(gtk_widget_get_visible(spinner)) << "the spinner outlived the conversion";

    WebKitWebView* view = controller->renderView().webView();
    std::string ends;
    const bool shown = test::spinUntil(
        [&] {
          if (row.jumpToEnd)
            test::evaluate(view, "window.scrollTo(0, document.documentElement.scrollHeight)",
                           test::World::Page, 60);
          ends = test::evaluate(view, endsOfArticle, test::World::Page, 240);
          if (ends == row.ends)
            return true;
          test::spinFor(0.5);
          return false;
        },
        300);
    EXPECT_TRUE(shown) << ends;
    const double total = (g_get_monotonic_time() - start) / 1e6;
    // Neither the conversion nor handing tens of megabytes to the page holds the loop.
    EXPECT_LT(watch.longestGapSeconds(), 1.0);
    EXPECT_EQ(test::evaluate(view, executedScript), "clean");
    EXPECT_EQ(test::openAlerts().size(), 0u);
    std::fprintf(
        stderr,
        "%s: converted after %.1f s, whole page shown after %.1f s, loop held %.2f s at most\n",
        row.name, converted, total, watch.longestGapSeconds());

    controller.reset();
    document.reset();
    test::closeEverything();
  }
}

TEST_F(CorpusWindowTest, APathThatIsNoReadableFileShowsOneAlertAndNoWindow)
{
  fs::create_symlink(dir.file("loop-b.md"), dir.file("loop-a.md"));
  fs::create_symlink(dir.file("loop-a.md"), dir.file("loop-b.md"));
  ASSERT_EQ(mkfifo(dir.file("pipe.md").c_str(), 0600), 0);
  auto locked = dir.write("locked.md", "# Locked\n");
  fs::permissions(locked, fs::perms::none);

  const struct {
    const char* name;
    fs::path path;
    bool needsNonRoot;
  } cases[] = {
      {"symlink loop", dir.file("loop-a.md"), false},
      {"FIFO", dir.file("pipe.md"), false},
      {"device file", "/dev/zero", false},
      {"no read permission", locked, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.needsNonRoot && geteuid() == 0)
      continue; // root reads the file anyway
    auto document = test::openAndWait(row.path.string(), 20);
    EXPECT_FALSE(document && document->windowController());
    EXPECT_TRUE(test::spinUntil([] { return !test::openAlerts().empty(); }, 20));
    test::spinFor(0.3);
    EXPECT_EQ(test::openAlerts().size(), 1u);
    EXPECT_EQ(test::openDocumentWindows(), 0);
    document.reset();
    test::closeEverything();
  }
  fs::permissions(locked, fs::perms::owner_all);
}

} // namespace
} // namespace orza
