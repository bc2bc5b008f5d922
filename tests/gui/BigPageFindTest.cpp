// Find on a big page right after it is shown, while the page is still laying out the parts
// away from the viewport: text in those parts must be found all the same.

#include "Document/FindBarController.h"
#include "tests/gui/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace orza {
namespace {

class BigPageFindTest : public test::DocumentWindowFixture {};

TEST_F(BigPageFindTest, FindsTextInPartsNotLaidOutYet)
{
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "Paragraph " + std::to_string(i) + " says little.\n\n";
  text += "The needle is at the very end.\n";
  auto controller = openShown(dir.write("big.md", text));
  ASSERT_TRUE(controller);

  FindBarController& bar = controller->findBar();
  bar.setQuery("needle");
  bar.find(false, true);
  ASSERT_TRUE(test::spinUntil([&] { return bar.pendingSearches() == 0; }, 60));
  EXPECT_EQ(bar.status(), "1 of 1");
  EXPECT_EQ(test::evaluate(controller->renderView().webView(), "String(getSelection())"), "needle");
}

} // namespace
} // namespace orza
