// The real page with the converter's alerts, math and emoji in it: shown whole, and updated
// block by block into the page a fresh render builds.

#include "Render/DocumentHTML.h"
#include "tests/support/ShellPage.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orza {
namespace {

using test::ShellPage;

// The fragment and its block lengths as the render view sends them.
std::pair<std::string, std::string> converted(const std::string& markdown)
{
  std::vector<std::uint32_t> lengths;
  std::string html = DocumentHTML::makeForPage(markdown, &lengths);
  std::string joined;
  for (std::uint32_t length : lengths)
    joined += (joined.empty() ? "" : ",") + std::to_string(length);
  return {html, joined};
}

TEST(GitHubSyntaxPage, ShowsAlertsMathAndEmojiAndUpdatesThemByBlocks)
{
  ShellPage page;
  ASSERT_TRUE(page.load());
  const std::string before = test::readFile(ORZA_SOURCE_DIR "/tests/fixtures/github-syntax.md") +
                             "\nMore text, with $x$ and :smile:, to grow the page.\n";
  const auto [html, blocks] = converted(before);
  ASSERT_FALSE(blocks.empty());
  ASSERT_TRUE(page.render(html, "orza://doc/tmp/", false, blocks).ok());
  ASSERT_TRUE(page.waitHighlighted());
  auto count = [&](const char* selector) {
    return page
        .call(std::string("return document.querySelectorAll('#content ") + selector + "').length")
        .number();
  };
  EXPECT_EQ(count(".markdown-alert"), 2);
  EXPECT_EQ(count(".markdown-alert-warning > .markdown-alert-title"), 1);
  EXPECT_EQ(count("span.math.math-inline"), 3);
  EXPECT_EQ(count("span.math.math-display"), 1);
  EXPECT_EQ(count("div.math.math-display"), 1);
  EXPECT_NE(page.call("return document.querySelector('#content h1').textContent")
                .string()
                .find("\U0001F389"),
            std::string::npos);

  const std::string snapshot =
      "return Array.from(document.querySelectorAll('#content > .orza-group > *'))"
      ".map(e => e.outerHTML).join('\\n').replace(/orza-r=\\d+/g, '')"
      // An update marks the blocks it changed for a while; a fresh render marks none.
      // A mark that came first leaves the space before the next class.
      ".replace(/ ?orza-(changed|cut-above|cut-below)/g, '').replace(/ class=\" /g, ' class=\"')"
      ".replace(/ class=\"\"/g, '')";
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = before;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    const char* name;
    std::string after;
  } cases[] = {
      {"an alert edited", replaced("costs $5 a month", "costs $6 a month")},
      {"an alert made a quote", replaced("> [!warning]\n", "> Warning\n")},
      {"math edited", replaced("\\frac{n(n+1)}{2}", "\\binom{n+1}{2}")},
      {"an emoji added", replaced("Thanks :+1:", "Thanks :+1: :heart:")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(page.render(html, "orza://doc/tmp/", false, blocks).ok());
    ASSERT_TRUE(page.waitHighlighted());
    const auto [afterHtml, afterBlocks] = converted(c.after);
    ASSERT_FALSE(afterBlocks.empty());
    const ShellPage::Result updated = page.render(afterHtml, "orza://doc/tmp/", true, afterBlocks);
    ASSERT_TRUE(updated.ok()) << updated.error;
    ASSERT_TRUE(page.waitHighlighted());
    const std::string inPlace = page.call(snapshot).string();

    ASSERT_TRUE(page.render("").ok());
    const ShellPage::Result fresh = page.render(afterHtml, "orza://doc/tmp/");
    ASSERT_TRUE(page.waitHighlighted());
    EXPECT_EQ(updated.string(), fresh.string());
    EXPECT_EQ(inPlace, page.call(snapshot).string());
  }
}

// What the converter makes of GitHub's syntax is what the page typesets, draws and decorates,
// and all of it comes from the program's own files.
TEST(GitHubSyntaxPage, TheConvertersMarkupIsTypesetAndDrawnFromTheProgramsOwnFiles)
{
  ShellPage page;
  ASSERT_TRUE(page.load());
  const std::string markdown = test::readFile(ORZA_SOURCE_DIR "/tests/fixtures/github-syntax.md") +
                               "\n```mermaid\ngraph LR\n  A[Saved] --> B{Changed?}\n```\n";
  const auto [html, blocks] = converted(markdown);
  ASSERT_TRUE(page.call("window.refused = []; document.addEventListener("
                        "'securitypolicyviolation', e => refused.push(e.blockedURI)); return true")
                  .ok());
  ASSERT_TRUE(page.render(html, "orza://doc/tmp/", false, blocks).ok());
  ASSERT_TRUE(page.waitHighlighted());
  auto text = [&](const std::string& expression) {
    const ShellPage::Result r = page.call("return String(" + expression + ")");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.string();
  };
  // Two inline formulas, a display one and the fenced one, all typeset, none in error.
  EXPECT_EQ(text("document.querySelectorAll('#content .math.orza-typeset .katex').length"), "4");
  EXPECT_EQ(text("document.querySelectorAll('#content .orza-math-error').length"), "0");
  EXPECT_EQ(text("document.querySelectorAll('#content .katex-display').length"), "2");
  // The fenced block's alignment reached KaTeX as written, & and < included.
  EXPECT_EQ(text("document.querySelector('#content div.math').getAttribute('aria-label')"),
            "\\begin{aligned}\na &= b + c \\\\\n  &< d\n\\end{aligned}");
  EXPECT_THAT(text("document.querySelector('#content .markdown-alert-note').textContent"),
              testing::HasSubstr("costs $5 a month"));
  EXPECT_EQ(text("Array.from(document.querySelectorAll('#content .markdown-alert-title'), t => "
                 "/^url\\(/.test(getComputedStyle(t, '::before').webkitMaskImage)).join()"),
            "true,true");
  EXPECT_THAT(text("document.querySelector('#content .orza-diagram.orza-drawn svg').textContent"),
              testing::HasSubstr("Changed?"));
  EXPECT_EQ(text("document.querySelector('#content h1 > a.orza-heading-link').hash"),
            "#release-notes-");
  // What the page loads it names in its style sheets and elements: the program's own files, and
  // nothing the policy had to refuse.
  EXPECT_EQ(text("Array.from(document.styleSheets, s => s.href).filter(Boolean).join()"),
            "orza://app/katex/katex.min.css");
  EXPECT_EQ(text("Array.from(document.styleSheets, s => Array.from(s.cssRules, r => r.cssText))"
                 ".flat().filter(t => /url\\((?!\"?(data:|fonts\\/|orza:))/.test(t)).join()"),
            "");
  EXPECT_EQ(
      text("Array.from(document.querySelectorAll('#content *')).filter(e => "
           "e.localName !== 'a' && Array.from(e.attributes).some(a => /src|href/i.test(a.name) && "
           "/^[a-z]+:/i.test(a.value) && !/^orza:/i.test(a.value))).length"),
      "0");
  EXPECT_EQ(text("window.refused.length"), "0");
  EXPECT_TRUE(page.refusedNavigations().empty());
}

} // namespace
} // namespace orza
