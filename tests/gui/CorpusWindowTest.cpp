// Hostile and odd files opened in real windows: each renders, the main loop keeps turning
// while it converts, and nothing from the document runs. The large cases (tens of megabytes,
// a hundred thousand footnotes, one 10 MB line) are shown whole: their first and their last
// text, and every heading in the contents, the last one reachable from there. Paths that are no
// readable file give one alert and no window.

#include "tests/gui/DocumentTestSupport.h"
#include "tests/support/Corpus.h"
#include "tests/support/FragmentHeadings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// A loop held this long is stuck on the document: a blocking open or read, or a conversion of
// megabytes on the main thread. How long ordinary work holds it is a figure of the benchmarks
// (LargeDocumentBench's longest hold), not of these tests, which also run sanitised on a loaded
// machine, where a window's first frames alone have held the loop for over two seconds.
constexpr double kStuckLoopSeconds = 5.0;

class CorpusWindowTest : public testing::Test {
protected:
  void SetUp() override { test::closeEverything(); }
  void TearDown() override { test::closeEverything(); }

  test::TempDir dir;
};

// Anything that ran or could run: the marker set, or a script element the tag filter let into
// the article. Handler attributes come into the page with the raw HTML that carries them; the
// page's policy refuses to run them (PageScript.PolicyStopsEveryScriptInTheDocument), which the
// marker, looked at again once the page's events have come, shows for each case here.
constexpr const char* executedScript = R"((() => {
  if (document.title.includes('pwned')) return 'title: ' + document.title;
  if (document.querySelector('#content script')) return 'a script element';
  return 'clean';
})())";

// Waits until every image of the page has loaded or failed, and then for a task, and answers
// whether the title has been taken over.
constexpr const char* afterPendingEvents = R"(
  await Promise.all(Array.from(document.images, (image) => image.complete ? null :
      new Promise((done) => {
        image.addEventListener('load', done, {once: true});
        image.addEventListener('error', done, {once: true});
      })));
  await new Promise((done) => setTimeout(done, 0));
  return String(document.title.includes('pwned'));
)";

// Opens `path` and waits for its window's first display; null when either never came. The
// display cannot have completed before the answer: the conversion starts with the window.
std::shared_ptr<DocumentWindowController> openShown(const std::filesystem::path& path,
                                                    test::DisplayCounter& displays)
{
  auto document = test::openAndWait(path.string(), 60);
  if (!document || !document->windowController())
    return nullptr;
  auto controller = document->windowController();
  displays.attach(*controller);
  return displays.waitFor(1, 60) ? controller : nullptr;
}

TEST_F(CorpusWindowTest, EveryCaseRendersWithoutBlockingTheLoopOrRunningAnything)
{
  // The first page view of the process starts the web engine on the main thread, which has
  // nothing to do with the document; one ordinary window first keeps that out of the figures.
  {
    test::DisplayCounter displays;
    ASSERT_TRUE(openShown(dir.write("warm-up.md", "# Warm\n"), displays));
    test::closeEverything();
  }
  for (const auto& testCase : test::corpus()) {
    if (testCase.large)
      continue;
    SCOPED_TRACE(testCase.name);
    auto path = dir.write(std::string(testCase.name) + ".md", testCase.bytes());

    LoopWatch watch;
    test::DisplayCounter displays;
    auto controller = openShown(path, displays);
    ASSERT_TRUE(controller) << "no window, or it never showed the document";
    EXPECT_LT(watch.longestGapSeconds(), kStuckLoopSeconds);

    WebKitWebView* view = controller->renderView().webView();
    EXPECT_EQ(test::evaluate(view, executedScript), "clean");
    // Handlers would run with the page's events (an image's error, an SVG's load), which come
    // once its images have loaded or failed; a task later they have all run.
    const test::ScriptResult settled = test::callFunction(view, afterPendingEvents);
    EXPECT_TRUE(settled.ok()) << settled.error;
    EXPECT_EQ(settled.text(), "false") << "the title was set by the document";
    EXPECT_EQ(test::openAlerts().size(), 0u);

    controller.reset();
    test::closeEverything();
  }
}

// The first block's first text, from the top of the page.
constexpr const char* startOfArticle = R"(
  window.scrollTo(0, 0);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  let first = document.getElementById('content').firstElementChild;
  while (first && first.classList.contains('orza-group')) first = first.firstElementChild;
  return first ? first.textContent.trim().slice(0, 12) : 'empty';
)";

// Goes to the end of the page as End does, again while showing the parts there makes the page
// longer, and answers the last block's last text and whether it stands in the viewport.
constexpr const char* endOfArticle = R"(
  const root = document.documentElement;
  for (let round = 0; round < 10; round++) {
    window.scrollTo(0, root.scrollHeight);
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    if (window.scrollY + window.innerHeight >= root.scrollHeight - 1) break;
  }
  let last = document.getElementById('content').lastElementChild;
  while (last && last.classList.contains('orza-group')) last = last.lastElementChild;
  if (!last) return 'empty';
  const box = last.getBoundingClientRect();
  return last.textContent.trim().slice(-12) + ' | ' + (box.bottom > 0 && box.top < innerHeight);
)";

// How many entries the contents list, and whether following the last one brings its heading to
// the top of the view (the style sheet keeps a little room above a heading scrolled to), or as
// near as the end of the page lets it, then the last entry's text.
constexpr const char* lastHeadingFromTheContents = R"(
  const links = document.querySelectorAll('nav#toc a');
  if (!links.length) return '0 | reached | ';
  const link = links[links.length - 1];
  link.click();
  for (let frame = 0; frame < 4; frame++) await new Promise((done) => requestAnimationFrame(done));
  const heading = document.getElementById(decodeURIComponent(link.getAttribute('href').slice(1)));
  if (!heading) return `${links.length} | no heading | ${link.getAttribute('data-label')}`;
  const top = heading.getBoundingClientRect().top;
  const root = document.documentElement;
  const atEnd = window.scrollY + window.innerHeight >= root.scrollHeight - 2;
  const inView = top > -2 && top < window.innerHeight;
  const reached = inView && (top < 40 || atEnd) ? 'reached' : `stands at ${top}`;
  return `${links.length} | ${reached} | ${link.getAttribute('data-label')}`;
)";

std::string footnotes(int count)
{
  std::string s;
  for (int i = 0; i < count; ++i)
    s += "Text[^" + std::to_string(i) + "]\n";
  s += "\n";
  for (int i = 0; i < count; ++i)
    s += "[^" + std::to_string(i) + "]: note " + std::to_string(i) + "\n";
  return s;
}

// A long manual of `bytes`: a chapter heading every two kilobytes or so, with prose, a list and
// code under each, and a last paragraph of its own.
std::string manual(std::size_t bytes)
{
  const std::string prose = "Some *prose* with a [link](https://example.org), `code` and more "
                            "words to read, as a chapter of a reference has them.\n\n";
  std::string body;
  for (int i = 0; i < 12; ++i)
    body += prose;
  body += "- one\n- two\n\n```cpp\nint main() { return 0; }\n```\n\n";
  std::string s;
  for (std::size_t chapter = 0; s.size() < bytes; ++chapter)
    s += "## Chapter " + std::to_string(chapter) + "\n\n" + body;
  return s + "And so it ends.\n";
}

struct LargeCase {
  const char* name;
  std::function<std::string()> bytes;
  std::string start; // the first text of the page
  std::string end;   // what endOfArticle gives
};

// Under the sanitizers the same shapes come smaller, past the length at which a page keeps its
// far parts as markup.
const std::vector<LargeCase>& largeCases()
{
  static const std::vector<LargeCase> cases = [] {
    const bool small = test::underSanitizer();
    const int notes = small ? 10000 : 100000;
    return std::vector<LargeCase>{
        {"footnotes", [=] { return footnotes(notes); }, "Text1\nText2\n",
         "note " + std::to_string(notes - 1) + " \u21a9 | true"},
        {"longLine",
         [=] { return test::repeat("word ", small ? (256u << 10) : (2u << 20)) + "\n"; },
         "word word wo", "rd word word | true"},
        {"dense", [=] { return test::denseDocument(small ? (1u << 20) : (4u << 20)); }, "Section",
         " return 0; } | true"},
        {"manual", [=] { return manual(small ? (8u << 20) : (50u << 20)); }, "Chapter 0",
         " so it ends. | true"},
    };
  }();
  return cases;
}

class LargeCaseTest : public CorpusWindowTest, public testing::WithParamInterface<std::size_t> {};

// Documents of tens of megabytes, a hundred thousand footnotes and one 10 MB line, shown whole:
// the start at the top, the end where End takes the reader, every heading in the contents and
// the last one reachable from there, while the viewer's loop keeps turning. One test each, for
// each takes a good part of a minute.
TEST_P(LargeCaseTest, ShowsTheWholeTextWithoutStallingTheLoop)
{
  const LargeCase& row = largeCases()[GetParam()];
  {
    test::DisplayCounter displays;
    ASSERT_TRUE(openShown(dir.write("warm-up.md", "# Warm\n"), displays));
    test::closeEverything();
  }
  {
    // The window opens on a small file that is then saved over with the case, so the spinner
    // can be watched from the start of the conversion.
    auto path = dir.write(std::string(row.name) + ".md", "# Before\n");
    test::DisplayCounter displays;
    auto controller = openShown(path, displays);
    ASSERT_TRUE(controller) << "no window, or it never showed the document";
    GtkWidget* spinner = test::findSpinner(GTK_WIDGET(controller->window()));
    ASSERT_NE(spinner, nullptr);
    const std::string bytes = row.bytes();

    const gint64 start = g_get_monotonic_time();
    LoopWatch watch;
    dir.write(std::string(row.name) + ".md", bytes);
    bool spun = false;
    auto handedOver = [&] {
      spun = spun || gtk_widget_get_visible(spinner);
      const auto& last = controller->renderView().lastDisplay();
      return last && last->html->find("Before") == std::string::npos;
    };
    ASSERT_TRUE(test::spinUntil(handedOver, 120)) << "the conversion never ended";
    const double converted = (g_get_monotonic_time() - start) / 1e6;
    // The spinner shows once a conversion has taken 0.3 s. How long these take depends on the
    // machine, so only one that took clearly longer than the delay must have shown it.
    if (converted > 0.5) {
      EXPECT_TRUE(spun) << "no spinner during a conversion of " << converted << " s";
    }
    EXPECT_FALSE(gtk_widget_get_visible(spinner)) << "the spinner outlived the conversion";
    ASSERT_TRUE(displays.waitFor(2, 120)) << "the page never showed the case";

    WebKitWebView* view = controller->renderView().webView();
    // The page says when it has read the whole of what it shows and highlighted what is shown.
    const test::ScriptResult whole =
        test::callFunction(view, "return ORZA.whenHighlighted()", nullptr, test::World::Orza, 120);
    EXPECT_TRUE(whole.ok()) << whole.error;
    EXPECT_EQ(test::callFunction(view, startOfArticle, nullptr, test::World::Page, 60).text(),
              row.start);
    EXPECT_EQ(test::callFunction(view, endOfArticle, nullptr, test::World::Page, 60).text(),
              row.end);
    const test::ListedHeadings headings =
        test::listedHeadings(*controller->renderView().lastDisplay()->html);
    EXPECT_EQ(
        test::callFunction(view, lastHeadingFromTheContents, nullptr, test::World::Page, 60).text(),
        std::to_string(headings.count) + " | reached | " + headings.last);
    const double total = (g_get_monotonic_time() - start) / 1e6;
    // Neither the conversion nor handing tens of megabytes to the page holds the loop.
    EXPECT_LT(watch.longestGapSeconds(), kStuckLoopSeconds);
    EXPECT_EQ(test::evaluate(view, executedScript), "clean");
    EXPECT_EQ(test::openAlerts().size(), 0u);
    std::fprintf(
        stderr,
        "%s: converted after %.1f s, whole page shown after %.1f s, loop held %.2f s at most\n",
        row.name, converted, total, watch.longestGapSeconds());

    controller.reset();
    test::closeEverything();
  }
}

INSTANTIATE_TEST_SUITE_P(CorpusWindowTest, LargeCaseTest,
                         testing::Range<std::size_t>(0, largeCases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(largeCases()[info.param].name);
                         });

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
    // The alert comes with the answer, in the same job; nothing else is on its way.
    EXPECT_EQ(test::openAlerts().size(), 1u);
    EXPECT_EQ(test::openDocumentWindows(), 0);
    document.reset();
    test::closeEverything();
  }
  fs::permissions(locked, fs::perms::owner_all);
}

} // namespace
} // namespace orza
