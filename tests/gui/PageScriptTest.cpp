// The page script and style sheet in the real engine: the shell as every window loads it,
// with both scripts injected into the "orza" world.

#include "tests/support/ShellPage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orza {
namespace {

using test::ShellPage;

class PageScript : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(page.load()); }

  std::string text(const std::string& expression)
  {
    ShellPage::Result r = page.call("return String(" + expression + ")");
    EXPECT_TRUE(r.ok) << r.error;
    return r.string();
  }
  double number(const std::string& expression)
  {
    ShellPage::Result r = page.call("return Number(" + expression + ")");
    EXPECT_TRUE(r.ok) << r.error;
    return r.number();
  }

  ShellPage page;
};

TEST_F(PageScript, HeadingsGetGitHubIdsAndANestedContentsList)
{
  const char* fragment = "<h1>Intro</h1>"
                         "<p id=\"intro-1\">a paragraph that already uses an id</p>"
                         "<h2>Hello, World!</h2>"
                         "<h2>Intro</h2>"
                         "<h3>C++ &amp; Rust_2 -- now</h3>"
                         "<h4>  \u00dcn\u00efc\u00f6d\u00e9 Text  </h4>"
                         "<h5>Too deep</h5>"
                         "<h1>Intro</h1>"
                         "<h3>Skipped a level</h3>"
                         "<h2>!!!</h2>";
  ShellPage::Result r = page.render(fragment);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.string(), "9 headings, 0 code blocks");

  EXPECT_EQ(text("Array.from(document.querySelectorAll('#content :is(h1,h2,h3,h4,h5,h6)'))"
                 ".map(h => h.id).join(' ')"),
            "intro hello-world intro-2 c--rust_2----now \u00fcn\u00efc\u00f6d\u00e9-text too-deep "
            "intro-3 skipped-a-level section");
  // Each entry: its target, then its children in parentheses. h5 stays out of the list.
  const char* serialise = "(function walk(ol) { return Array.from(ol.children).map(li => "
                          "li.querySelector(':scope > a').getAttribute('href') + "
                          "(li.querySelector(':scope > ol') ? '(' + "
                          "walk(li.querySelector(':scope > ol')) + ')' : '')).join(' '); })"
                          "(document.querySelector('nav#toc > ol'))";
  EXPECT_EQ(text(serialise),
            "#intro(#hello-world #intro-2(#c--rust_2----now(#%C3%BCn%C3%AFc%C3%B6d%C3%A9-text))) "
            "#intro-3(#skipped-a-level #section)");
  EXPECT_EQ(text("document.querySelector('nav#toc a[href=\"#intro-2\"]').textContent"), "Intro");

  // A second render replaces everything, the contents list included.
  r = page.render("<p>no headings at all</p>");
  EXPECT_EQ(r.string(), "0 headings, 0 code blocks");
  EXPECT_EQ(number("document.querySelectorAll('nav#toc li').length"), 0);
  EXPECT_EQ(text("document.getElementById('content').textContent"), "no headings at all");
  EXPECT_EQ(page.render("").string(), "0 headings, 0 code blocks");
}

} // namespace
} // namespace orza
