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

// Set to null when `view` is finalized, for as long as it lives.
class WebViewGone {
public:
  explicit WebViewGone(WebKitWebView* view) : view_(view)
  {
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  ~WebViewGone()
  {
    if (view_)
      g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  WebViewGone(const WebViewGone&) = delete;
  WebViewGone& operator=(const WebViewGone&) = delete;

  bool operator()() const { return view_ == nullptr; }

private:
  WebKitWebView* view_;
};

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
                                        test::World::Page, 2)) == "Window " + std::to_string(i);
        },
        30))
        << "window " << i;
}

// The page of a window opened while the previous window is being torn down must still come
// up with its document, whatever the timing between the close and the open: the new window
// opens at each step of the old one's going and of the pool's refill.
TEST_F(WindowTurnoverTest, AWindowOpenedWhileAnotherClosesShowsItsDocument)
{
  enum class Moment { AtOnce, AfterPostedJobs, OldPageGone, SpareMade, SpareLoaded };
  const struct {
    Moment moment;
    const char* name;
  } moments[] = {
      {Moment::AtOnce, "at once"},
      {Moment::AtOnce, "at once"},
      {Moment::AfterPostedJobs, "once the jobs the close posted have run"},
      {Moment::OldPageGone, "once the old window's web view is gone"},
      {Moment::SpareMade, "once the pool has made its next spare"},
      {Moment::SpareLoaded, "once that spare has loaded its shell"},
  };
  auto previous = test::openAndWait(dir.write("round-start.md", "# Start").string());
  ASSERT_TRUE(previous && previous->windowController());
  int round = 0;
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (const auto& at : moments) {
      ++round;
      const std::string marker = "Round " + std::to_string(round);
      SCOPED_TRACE(marker + ", " + at.name);
      auto path = dir.write("round" + std::to_string(round) + ".md", "# " + marker);
      WebViewGone oldPageGone(previous->windowController()->renderView().webView());
      test::documents().documentClosed(*previous);
      previous.reset();
      switch (at.moment) {
      case Moment::AtOnce:
        break;
      case Moment::AfterPostedJobs:
        test::waitForPostedJobs();
        break;
      case Moment::OldPageGone:
        ASSERT_TRUE(test::spinUntil([&] { return oldPageGone(); }, 30));
        break;
      case Moment::SpareMade:
        ASSERT_TRUE(test::spinUntil([] { return WebViewPool::shared().hasSpare(); }, 30));
        break;
      case Moment::SpareLoaded:
        ASSERT_TRUE(test::spinUntil(
            [] {
              return WebViewPool::shared().hasSpare() && WebViewPool::shared().spare()->isReady();
            },
            30));
        break;
      }
      auto document = test::openAndWait(path.string());
      ASSERT_TRUE(document && document->windowController()) << marker;
      auto controller = document->windowController();
      test::DisplayCounter shown;
      shown.attach(*controller);
      EXPECT_TRUE(shown.waitFor(1, 30)) << marker;
      EXPECT_EQ(trimmed(test::articleText(*controller)), marker);
      previous = document;
    }
  }
  test::documents().documentClosed(*previous);
}

// A view made while the only other page in the process is going away (its render view gone,
// its web view kept alive a little longer by an unanswered page call, as a closing window's
// is) must still load its shell and show what it is given, made at each step of that going.
TEST(PageViewTurnover, AViewMadeWhileTheLastOtherPageGoesAwayStillShowsItsDocument)
{
  enum class Moment { AtOnce, AfterPostedJobs, OldPageGone };
  const struct {
    Moment moment;
    const char* name;
  } moments[] = {
      {Moment::AtOnce, "at once"},
      {Moment::AtOnce, "at once"},
      {Moment::AfterPostedJobs, "once the jobs posted so far have run"},
      {Moment::OldPageGone, "once the old web view is gone"},
  };
  int round = 0;
  for (const auto& at : moments) {
    for (bool callInFlight : {true, false}) {
      ++round;
      SCOPED_TRACE("round " + std::to_string(round) + ", " + at.name +
                   (callInFlight ? ", a call in flight" : ""));
      auto closing = RenderView::create();
      ASSERT_TRUE(test::spinUntil([&] { return closing->isReady(); }, 30));
      if (callInFlight)
        closing->display("<p>closing</p>", "orza://doc/", false, nullptr);
      WebViewGone oldPageGone(closing->webView());
      closing.reset();
      switch (at.moment) {
      case Moment::AtOnce:
        break;
      case Moment::AfterPostedJobs:
        test::waitForPostedJobs();
        break;
      case Moment::OldPageGone:
        ASSERT_TRUE(test::spinUntil([&] { return oldPageGone(); }, 30));
        break;
      }

      auto next = RenderView::create();
      const std::string marker = "Round " + std::to_string(round);
      // Shared with the completion, which the view keeps and may run after a failed wait.
      struct Outcome {
        bool done = false;
        std::string status;
      };
      auto outcome = std::make_shared<Outcome>();
      next->display("<h1>" + marker + "</h1>", "orza://doc/", false,
                    [outcome](const std::string& status) {
                      outcome->status = status;
                      outcome->done = true;
                    });
      ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }, 30))
          << "the display never completed";
      EXPECT_FALSE(outcome->status.empty());
      EXPECT_EQ(trimmed(test::evaluate(next->webView(), kArticle)), marker);
    }
  }
}

} // namespace
} // namespace orza
