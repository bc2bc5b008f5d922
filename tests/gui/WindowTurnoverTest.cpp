// Windows and page views sharing one web process and coming and going in quick succession:
// every window's page lives in the same process, a crash of it brings every page back, and a
// window opened while another one is closing, or a page view made while the last other one
// goes away, still shows its own document, whatever the timing.

#include "tests/gui/DocumentTestSupport.h"

#include "Render/RenderView.h"
#include "Render/WebViewPool.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace orza {
namespace {

constexpr const char* kArticle =
    "(document.getElementById('content') || {textContent: ''}).textContent";

std::string trimmed(std::string text)
{
  while (!text.empty() && g_ascii_isspace(text.back()))
    text.pop_back();
  return text;
}

// This process's web engine content processes.
int webProcessCount()
{
  int count = 0;
  for (int pid : test::processTree())
    if (pid != getpid() && test::processName(pid).rfind("WebKitWebProces", 0) == 0)
      ++count;
  return count;
}

class WindowTurnoverTest : public test::DocumentWindowFixture {};

TEST_F(WindowTurnoverTest, EveryWindowAndTheSpareLiveInOneWebProcess)
{
  std::vector<std::shared_ptr<DocumentWindowController>> windows;
  for (int i = 0; i < 3; ++i) {
    auto path = dir.write("doc" + std::to_string(i) + ".md", "# Window " + std::to_string(i));
    auto controller = openShown(path);
    ASSERT_TRUE(controller) << "window " << i;
    windows.push_back(controller);
  }
  WebViewPool::shared().prewarm();
  ASSERT_TRUE(test::spinUntil([] { return WebViewPool::shared().spare()->isReady(); }, 30));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(trimmed(test::articleText(*windows[i])), "Window " + std::to_string(i));
  EXPECT_EQ(webProcessCount(), 1);

  // One crash takes every page down; each comes back with its own document.
  webkit_web_view_terminate_web_process(windows[0]->renderView().webView());
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(test::spinUntil(
        [&] {
          return trimmed(test::evaluate(windows[i]->renderView().webView(), kArticle,
                                        test::World::Page, 2)) ==
                 "Window " + std::to_string(i);
        },
        30))
        << "window " << i;
}

// The page of a window opened while the previous window is being torn down must still come
// up with its document, whatever the timing between the close and the open.
TEST_F(WindowTurnoverTest, AWindowOpenedWhileAnotherClosesShowsItsDocument)
{
  auto previous = test::openAndWait(dir.write("round-start.md", "# Start").string());
  ASSERT_TRUE(previous && previous->windowController());
  const double gaps[] = {0, 0, 0.005, 0.02, 0.05, 0.1, 0.3, 0.6, 0.7, 1.0};
  int round = 0;
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (double gap : gaps) {
      ++round;
      const std::string marker = "Round " + std::to_string(round);
      auto path = dir.write("round" + std::to_string(round) + ".md", "# " + marker);
      DocumentController::shared().documentClosed(*previous);
      previous.reset();
      if (gap > 0)
        test::spinFor(gap);
      auto document = test::openAndWait(path.string());
      ASSERT_TRUE(document && document->windowController()) << marker;
      auto controller = document->windowController();
      test::DisplayCounter shown;
      shown.attach(*controller);
      EXPECT_TRUE(shown.waitFor(1, 30)) << marker << " after a gap of " << gap << " s";
      EXPECT_EQ(trimmed(test::articleText(*controller)), marker) << "gap " << gap << " s";
      previous = document;
    }
  }
  DocumentController::shared().documentClosed(*previous);
}

// A view made while the only other page in the process is going away (its render view gone,
// its web view kept alive a little longer by an unanswered page call, as a closing window's
// is) must still load its shell and show what it is given.
TEST(PageViewTurnover, AViewMadeWhileTheLastOtherPageGoesAwayStillShowsItsDocument)
{
  const double gaps[] = {0, 0, 0.01, 0.05, 0.2};
  int round = 0;
  for (double gap : gaps) {
    for (bool callInFlight : {true, false}) {
      ++round;
      SCOPED_TRACE("round " + std::to_string(round) + ", gap " + std::to_string(gap) + " s" +
                   (callInFlight ? ", a call in flight" : ""));
      auto closing = RenderView::create();
      ASSERT_TRUE(test::spinUntil([&] { return closing->isReady(); }, 30));
      if (callInFlight)
        closing->display("<p>closing</p>", "orza://doc/", false, nullptr);
      closing.reset();
      if (gap > 0)
        test::spinFor(gap);

      auto next = RenderView::create();
      const std::string marker = "Round " + std::to_string(round);
      bool done = false;
      std::string status;
      next->display("<h1>" + marker + "</h1>", "orza://doc/", false, [&](const std::string& s) {
        status = s;
        done = true;
      });
      ASSERT_TRUE(test::spinUntil([&] { return done; }, 30)) << "the display never completed";
      EXPECT_FALSE(status.empty());
      EXPECT_EQ(trimmed(test::evaluate(next->webView(), kArticle)), marker);
    }
  }
}

} // namespace
} // namespace orza
