// Hostile and odd files opened in real windows: each renders, the main loop keeps turning
// while it converts, and nothing from the document runs. Paths that are no readable file
// give one alert and no window.

#include "tests/gui/DocumentTestSupport.h"
#include "tests/support/Corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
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
