// The warm-up of spare pages, on the real engine: the sample is one the page script and the
// highlighter fully handle, nothing of it stays on the page, and a window lets the pool make
// its next spare as soon as its own first page is shown.

#include "App/PageWarmUp.h"
#include "Render/WebViewPool.h"
#include "tests/gui/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace orza {
namespace {

// The display's status. The view keeps the completion, which may run after this wait gave up,
// so what it writes into is shared with it.
std::string displayAndWait(RenderView& view, const std::string& html)
{
  struct Outcome {
    bool done = false;
    std::string status;
  };
  auto outcome = std::make_shared<Outcome>();
  view.display(html, "orza://doc/", false, [outcome](const std::string& answer) {
    outcome->status = answer;
    outcome->done = true;
  });
  if (!test::spinUntil([&] { return outcome->done; }, 30))
    return "<timeout>";
  return outcome->status;
}

TEST(PageWarmUp, TheSampleRendersWholeAndNamesOnlyLanguagesTheHighlighterHas)
{
  auto view = RenderView::create();
  ASSERT_TRUE(test::spinUntil([&] { return view->isReady(); }, 30));
  EXPECT_EQ(displayAndWait(*view, PageWarmUp::fragment()), "3 headings, 12 code blocks");

  // A language the highlighter lacks would leave its grammar uncompiled: no warm-up at all.
  std::set<std::string> languages;
  const std::regex language("class=\"language-([a-z]+)\"");
  const std::string& sample = PageWarmUp::fragment();
  for (std::sregex_iterator it(sample.begin(), sample.end(), language), end; it != end; ++it)
    languages.insert((*it)[1]);
  ASSERT_GE(languages.size(), 5u);
  for (const auto& name : languages) {
    SCOPED_TRACE(name);
    EXPECT_EQ(test::evaluate(view->webView(), "hljs.grammar('" + name + "')", test::World::Orza),
              name == "html" ? "xml" : name);
  }
}

TEST(PageWarmUp, APreparedViewShowsNothingOfTheSampleAndTakesItsDocument)
{
  auto view = RenderView::create();
  PageWarmUp::prepare(*view);
  ASSERT_TRUE(view->lastDisplay());
  EXPECT_EQ(*view->lastDisplay()->html, ""); // a crash recovery shows the empty page too
  ASSERT_TRUE(test::spinUntil([&] { return view->isReady(); }, 30));

  // The document is queued behind the warm-up, as a window's first render is.
  const std::string status =
      displayAndWait(*view, "<h1>Notes</h1>\n<pre><code class=\"language-python\">x = 1\n"
                            "</code></pre>\n<p>The only text.</p>\n");
  EXPECT_EQ(status, "1 heading, 1 code block");
  const std::string article =
      test::evaluate(view->webView(), "document.getElementById('content').textContent");
  EXPECT_NE(article.find("The only text."), std::string::npos);
  EXPECT_EQ(article.find("Sample"), std::string::npos);
  // The sidebar's entries show their labels as generated content, out of find's reach.
  const std::string toc =
      test::evaluate(view->webView(), "Array.from(document.querySelectorAll('#toc [data-label]'), "
                                      "(entry) => entry.dataset.label).join('\\n')");
  EXPECT_NE(toc.find("Notes"), std::string::npos);
  EXPECT_EQ(toc.find("Part"), std::string::npos);
}

class PageWarmUpWindowTest : public test::DocumentWindowFixture {};

// The window holds the pool's refill back until its first page is shown; a hold that is never
// released would leave the pool empty for seconds after every window.
TEST_F(PageWarmUpWindowTest, AWindowLetsThePoolRefillOnceItsFirstPageIsShown)
{
  WebViewPool::shared().prewarm();
  const auto path = dir.write("shown.md", "# Shown\n\nText.\n");
  auto controller = openShown(path);
  ASSERT_TRUE(controller);
  EXPECT_TRUE(test::spinUntil([] { return WebViewPool::shared().hasSpare(); }, 2.5));
}

} // namespace
} // namespace orza
