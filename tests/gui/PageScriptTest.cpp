// The page script and style sheet in the real engine: the shell as every window loads it,
// with both scripts injected into the "orza" world.

#include "Render/DocumentHTML.h"
#include "Render/FontStack.h"
#include "Render/OZWebView.h"
#include "Render/RenderView.h"
#include "tests/support/Corpus.h"
#include "tests/support/ShellPage.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orza {
namespace {

using test::ShellPage;

class PageScript : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(page.load()); }

  std::string text(const std::string& expression)
  {
    ShellPage::Result r = page.call("return String(" + expression + ")");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.string();
  }
  double number(const std::string& expression)
  {
    ShellPage::Result r = page.call("return Number(" + expression + ")");
    EXPECT_TRUE(r.ok()) << r.error;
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
  ASSERT_TRUE(r.ok()) << r.error;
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
  EXPECT_EQ(text("document.querySelector('nav#toc a[href=\"#intro-2\"]').dataset.label"), "Intro");

  // A second render replaces everything, the contents list included.
  r = page.render("<p>no headings at all</p>");
  EXPECT_EQ(r.string(), "0 headings, 0 code blocks");
  EXPECT_EQ(number("document.querySelectorAll('nav#toc li').length"), 0);
  EXPECT_EQ(text("document.getElementById('content').textContent"), "no headings at all");
  EXPECT_EQ(page.render("").string(), "0 headings, 0 code blocks");
}

// Many paragraphs with distinct text, so any one of them can be found again.
std::string paragraphs(int from, int to, const char* prefix = "Paragraph")
{
  std::string html;
  for (int i = from; i < to; ++i)
    html += "<p id=\"p" + std::to_string(i) + "\">" + prefix + " " + std::to_string(i) +
            ": a line of ordinary prose, long enough to wrap once or twice in a window of "
            "ordinary width, so the page has some height to scroll through.</p>\n";
  return html;
}

// Thousands of entries must neither hold the page (the engine's list layout grows with the
// square of the items) nor lose an entry, an order or a nesting where the list is cut up.
TEST_F(PageScript, ALongContentsListKeepsEveryEntryInOrderAndScrollsToTheLast)
{
  constexpr int kHeadings = 1000;
  std::string fragment, expected;
  for (int i = 0; i < kHeadings; ++i) {
    fragment += "<h2>Part " + std::to_string(i) + "</h2><p>text</p>";
    expected += (i ? " #part-" : "#part-") + std::to_string(i);
    // The last entry of a piece gets a child, so the nesting spans a cut.
    if (i == 127)
      fragment += "<h3>Sub</h3>";
  }
  ASSERT_TRUE(page.setTOCVisible(true).ok());
  ASSERT_TRUE(page.render(fragment).ok());

  EXPECT_EQ(text("Array.from(document.querySelectorAll('nav#toc a.toc-h2'))"
                 ".map(a => a.getAttribute('href')).join(' ')"),
            expected);
  EXPECT_EQ(text("document.querySelector('nav#toc a[href=\"#sub\"]').closest('ol')"
                 ".parentElement.querySelector(':scope > a').getAttribute('href')"),
            "#part-127");

  // The sidebar is as tall as its entries, laid out or not, and its last entry shows when it
  // is scrolled to the end.
  const double entry = number("document.querySelector('nav#toc a').getBoundingClientRect().height");
  ASSERT_GT(entry, 10);
  const double content = number("document.getElementById('toc').scrollHeight");
  EXPECT_NEAR(content, (kHeadings + 1) * entry, 0.03 * kHeadings * entry);
  ASSERT_TRUE(page.call("const toc = document.getElementById('toc');"
                        "toc.scrollTop = toc.scrollHeight; return true")
                  .ok());
  ASSERT_TRUE(test::spinUntil(
      [&] {
        return page
            .call("const toc = document.getElementById('toc').getBoundingClientRect();"
                  "const last = document.querySelector('nav#toc a[href=\"#part-999\"]')"
                  ".getBoundingClientRect();"
                  "return last.height > 0 && last.top >= toc.top && last.bottom <= toc.bottom + 1;")
            .boolean();
      },
      10));
}

// A long page whose parts, end to end, would stand some 60 million pixels tall, more than the
// engine lays out: End still takes the reader to its last block, also at the largest zoom. The
// page is as tall when the fragment arrived in pieces after a guess at its length three times
// too long (the viewer guesses from the document's bytes, and Chinese text takes three each).
TEST_F(PageScript, APageTallerThanTheEngineLaysOutStillEndsWhereEndGoes)
{
  // The fragment whole, and in two halves, each with the lengths of its blocks.
  std::string halves[2], lengths[2];
  for (int i = 0; i < 10000; ++i) {
    const std::string block =
        "<pre><code>Block " + std::to_string(i) + std::string(300, '\n') + "</code></pre>";
    const int half = i < 5000 ? 0 : 1;
    halves[half] += block;
    lengths[half] += (lengths[half].empty() ? "" : ",") + std::to_string(block.size());
  }
  const std::string fragment = halves[0] + halves[1];
  ASSERT_TRUE(page.render(fragment, "orza://doc/", false, lengths[0] + "," + lengths[1]).ok());
  const char* end = R"(
    const root = document.documentElement;
    for (let round = 0; round < 10; round++) {
      window.scrollTo(0, root.scrollHeight);
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      if (window.scrollY + window.innerHeight >= root.scrollHeight - 1) break;
    }
    const blocks = document.querySelectorAll('#content pre');
    const last = blocks[blocks.length - 1];
    const box = last.getBoundingClientRect();
    return last.textContent.trim() + ' | ' + (box.bottom > 0 && box.top < innerHeight);
  )";
  for (double zoom : {1.0, 2.4}) {
    webkit_web_view_set_zoom_level(page.view(), zoom);
    EXPECT_EQ(page.call(end).string(), "Block 9999 | true") << "at zoom " << zoom;
  }
  webkit_web_view_set_zoom_level(page.view(), 1.0);
  const double whole = number("document.documentElement.scrollHeight");
  EXPECT_GT(whole, 4e6);

  // The same fragment in its two halves, after a guess three times its length.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "total", g_variant_new_double(3.0 * fragment.size()));
  g_variant_builder_add(&args, "{sv}", "first", g_variant_new_string(halves[0].c_str()));
  g_variant_builder_add(&args, "{sv}", "rest", g_variant_new_string(halves[1].c_str()));
  g_variant_builder_add(&args, "{sv}", "firstLengths", g_variant_new_string(lengths[0].c_str()));
  g_variant_builder_add(&args, "{sv}", "restLengths", g_variant_new_string(lengths[1].c_str()));
  ASSERT_TRUE(page.call("ORZA.begin(7, 'orza://doc/', false, total, first, firstLengths, 1);"
                        "ORZA.more(7, rest, restLengths);"
                        "return ORZA.end(7, 1);",
                        g_variant_builder_end(&args))
                  .ok());
  ASSERT_TRUE(page.call(test::kAfterTwoFrames).ok());
  EXPECT_NEAR(number("document.documentElement.scrollHeight"), whole, 0.05 * whole);
  EXPECT_EQ(page.call(end).string(), "Block 9999 | true");
}

TEST_F(PageScript, CodeIsHighlightedByItsLanguageClassOnly)
{
  std::string huge;
  for (int i = 0; huge.size() < 24 * 1024; ++i)
    huge += "function f" + std::to_string(i) +
            "(a, b) {\n  // sum &amp; return\n  return a + b;\n}\n\n";
  const std::string fragment =
      "<pre><code class=\"language-js\">const x = \"&lt;tag&gt;\"; // done\n</code></pre>"
      "<pre><code class=\"language-python\">def f():\n    return 1\n</code></pre>"
      "<pre><code class=\"language-nosuchlanguage\">const y = 2;\n</code></pre>"
      "<pre><code>const z = 3;\n</code></pre>"
      "<pre><code class=\"language-js\">" +
      huge +
      "</code></pre>"
      "<p>inline <code>const w = 4;</code></p>";
  ShellPage::Result r = page.render(fragment);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.string(), "0 headings, 5 code blocks");
  const std::string before = text("JSON.stringify(Array.from(document.querySelectorAll('#content "
                                  "code')).map(c => c.textContent))");
  ASSERT_TRUE(page.waitHighlighted());

  const char* describe = "Array.from(document.querySelectorAll('#content code')).map(c => "
                         "(c.classList.contains('hljs') ? 'hljs' : 'plain') + ':' + "
                         "c.querySelectorAll('[class^=\"hljs-\"]').length).join(' ')";
  const std::string shape = text(describe);
  SCOPED_TRACE(shape);
  const char* expected[] = {"hljs:", "hljs:", "plain:0", "plain:0", "hljs:", "plain:0"};
  size_t at = 0;
  for (const char* prefix : expected) {
    size_t end = shape.find(' ', at);
    std::string item = shape.substr(at, end == std::string::npos ? std::string::npos : end - at);
    EXPECT_EQ(item.rfind(prefix, 0), 0u) << item;
    if (std::string(prefix) == "hljs:") {
      EXPECT_NE(item, "hljs:0");
    }
    at = end + 1;
  }
  EXPECT_GT(number("document.querySelectorAll('#content pre code .hljs-keyword').length"), 3);
  // Highlighting, also of the huge block in pieces, never changes the text.
  EXPECT_EQ(text("JSON.stringify(Array.from(document.querySelectorAll('#content code')).map(c => "
                 "c.textContent))"),
            before);
  EXPECT_EQ(text("document.getElementById('progress').hidden"), "true");
}

// The highlighter is compiled by the first highlighting, in idle time after a render, never by
// the page's start or by the render that puts the document in place.
TEST_F(PageScript, TheHighlighterIsCompiledByTheFirstHighlightingOnly)
{
  const std::string stillLazy =
      "typeof Object.getOwnPropertyDescriptor(globalThis, 'hljs').get === 'function'";
  EXPECT_EQ(text(stillLazy), "true");
  // The render and the look at the highlighter in one turn, before any idle time.
  EXPECT_EQ(text("(ORZA.render('<pre><code class=\"language-c\">int x = 1;</code></pre>', "
                 "'orza://doc/', false, ''), " +
                 stillLazy + ")"),
            "true");
  ASSERT_TRUE(page.waitHighlighted());
  EXPECT_EQ(text(stillLazy), "false");
  EXPECT_EQ(text("typeof hljs.highlight"), "function");
  EXPECT_GT(number("document.querySelectorAll('#content code.hljs .hljs-type').length"), 0);
}

// A grammar is registered by the first block in its language, named by any of its aliases in any
// case, with the grammars of what it embeds (an HTML block's script and style); a page holds
// no other.
TEST_F(PageScript, EachGrammarIsRegisteredByTheFirstBlockInItsLanguage)
{
  ShellPage::Result r = page.render(
      "<pre><code class=\"language-HTML\">&lt;style&gt;p { color: red; }&lt;/style&gt;\n"
      "&lt;script&gt;const x = 1;&lt;/script&gt;\n</code></pre>"
      "<pre><code class=\"language-sh\">for f in *; do echo $f; done\n</code></pre>"
      "<pre><code class=\"language-constructor\">const y = 2;\n</code></pre>");
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_TRUE(page.waitHighlighted());
  EXPECT_EQ(text("hljs.listLanguages().sort().join(' ')"), "bash css graphql javascript xml");
  const char* tokens = "Array.from(document.querySelectorAll('#content code'), (c) => "
                       "Array.from(new Set(Array.from(c.querySelectorAll('[class^=\"hljs-\"]'), "
                       "(t) => t.className))).sort().join(',')).join(' | ')";
  const std::string found = text(tokens);
  SCOPED_TRACE(found);
  // The style's selector and property, the script's keyword, the loop's keywords; nothing for
  // a language that is only a name every object has.
  EXPECT_NE(found.find("hljs-selector-tag"), std::string::npos);
  EXPECT_NE(found.find("hljs-attribute"), std::string::npos);
  EXPECT_NE(found.find("hljs-keyword"), std::string::npos);
  EXPECT_EQ(found.substr(found.rfind(" | ")), " | ");
  EXPECT_EQ(text("[hljs.grammar('Python'), hljs.grammar('toString'), hljs.grammar('')].join(',')"),
            "python,,");
}

// A window shows its page's first frame when the document is in place, never the empty shell
// a moment before it.
TEST_F(PageScript, TheShellIsNotPaintedUntilItsFirstDocument)
{
  EXPECT_EQ(text("getComputedStyle(document.body).visibility"), "hidden");
  ASSERT_TRUE(page.render("").ok()); // an empty document is a document too
  EXPECT_EQ(text("getComputedStyle(document.body).visibility"), "visible");
  ASSERT_TRUE(page.render("<p>Next.</p>").ok());
  EXPECT_EQ(text("getComputedStyle(document.body).visibility"), "visible");
}

// The bar is for long highlighting; a page whose code is highlighted within a moment never
// shows it, and a long job shows it only once it has gone on for a while.
TEST_F(PageScript, TheProgressBarShowsOnlyForHighlightingThatGoesOn)
{
  constexpr double kDelayMs = 1500;
  ASSERT_TRUE(page.call("const bar = document.getElementById('progress');"
                        "new MutationObserver(() => {"
                        "  if (!bar.hidden && window.barShownAfter === null)"
                        "    window.barShownAfter = performance.now() - window.renderStarted;"
                        "}).observe(bar, { attributes: true });"
                        "return true")
                  .ok());
  auto blocks = [](int count) {
    std::string html;
    for (int i = 0; i < count; ++i)
      html += "<pre><code class=\"language-cpp\">int f" + std::to_string(i) + "() { return " +
              std::to_string(i) + "; }\n</code></pre>\n";
    return html;
  };
  // Several slices of work, well within the delay.
  const char* starting = "window.barShownAfter = null; window.renderStarted = performance.now();"
                         "return true";
  ASSERT_TRUE(page.call(starting).ok());
  ASSERT_TRUE(page.render(blocks(400)).ok());
  ASSERT_TRUE(page.waitHighlighted());
  EXPECT_EQ(text("window.barShownAfter"), "null");

  ASSERT_TRUE(page.call(starting).ok());
  ASSERT_TRUE(page.render(blocks(6000)).ok());
  ASSERT_TRUE(page.waitHighlighted(120));
  // Shown or not (a fast machine may finish first), never before the delay, and gone at the end.
  if (text("window.barShownAfter") != "null") {
    EXPECT_GE(number("window.barShownAfter"), kDelayMs);
  }
  EXPECT_EQ(text("document.getElementById('progress').hidden"), "true");
}

TEST_F(PageScript, NewerRenderCancelsPendingHighlighting)
{
  std::string many;
  for (int i = 0; i < 3000; ++i)
    many += "<pre><code class=\"language-cpp\">int f" + std::to_string(i) + "() { return " +
            std::to_string(i) + "; }\n</code></pre>\n";
  ASSERT_TRUE(page.render(many).ok());
  ASSERT_TRUE(page.call("window.old = Array.from(document.querySelectorAll('#content code')); "
                        "return true")
                  .ok());
  ShellPage::Result r =
      page.render("<pre><code class=\"language-cpp\">int main() {}\n</code></pre>");
  ASSERT_TRUE(r.ok()) << r.error;
  const double doneBefore = number("old.filter((c) => c.classList.contains('hljs')).length");
  ASSERT_TRUE(page.waitHighlighted());
  // A job still going would highlight its next blocks at the page's next idle time, which comes
  // within the 50 ms the page allows it; half a second is ten of those.
  constexpr double kNextChunk = 0.5;
  EXPECT_TRUE(test::neverWithin(kNextChunk, [&] {
    return number("old.filter((c) => c.classList.contains('hljs')).length") > doneBefore;
  }));
  EXPECT_EQ(text("document.querySelector('#content code').classList.contains('hljs')"), "true");
  EXPECT_EQ(text("old[old.length - 1].classList.contains('hljs')"), "false");
  EXPECT_EQ(text("document.getElementById('progress').hidden"), "true");
}

TEST_F(PageScript, VisibleBlocksAreHighlightedFirst)
{
  std::string many;
  for (int i = 0; i < 1500; ++i)
    many += "<p>Block " + std::to_string(i) + "</p><pre><code class=\"language-python\">def f" +
            std::to_string(i) + "(x):\n    return x * " + std::to_string(i) + "\n</code></pre>\n";
  ASSERT_TRUE(page.render(many).ok());
  ASSERT_TRUE(page.waitHighlighted());
  ASSERT_TRUE(page.call("document.querySelectorAll('#content pre')[1000].scrollIntoView(); "
                        "return true")
                  .ok());
  // A save that changed every block: the re-render starts over, and every block on screen is
  // highlighted before the top of the document is. The page records the order in which the
  // blocks are done, so how fast this machine highlights does not matter.
  ASSERT_TRUE(page.call("window.doneOrder = new Map(); "
                        "new MutationObserver((records) => { for (const r of records) "
                        "  if (r.target.classList.contains('hljs') && !doneOrder.has(r.target)) "
                        "    doneOrder.set(r.target, doneOrder.size); "
                        "}).observe(document.getElementById('content'), "
                        "  {subtree: true, attributes: true, attributeFilter: ['class']}); "
                        "return true")
                  .ok());
  std::string changed;
  for (int i = 0; i < 1500; ++i)
    changed += "<p>Block " + std::to_string(i) + "</p><pre><code class=\"language-python\">def f" +
               std::to_string(i) + "(x):\n    return x + " + std::to_string(i) +
               "\n</code></pre>\n";
  ASSERT_TRUE(page.render(changed, "orza://doc/", true).ok());
  ASSERT_TRUE(page.waitHighlighted());
  ShellPage::Result r =
      page.call("const codes = Array.from(document.querySelectorAll('#content pre code')); "
                "const visible = codes.filter(c => { const b = c.getBoundingClientRect(); "
                "return b.bottom > 0 && b.top < innerHeight; }); "
                "const order = (c) => doneOrder.has(c) ? doneOrder.get(c) : Infinity; "
                "return [visible.length > 0, visible.every(c => order(c) < order(codes[0])), "
                "codes.every(c => doneOrder.has(c))].join(' ')");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.string(), "true true true");
}

// A render keeping the place replaces only the blocks that changed, yet the page it leaves is
// the page a fresh render of the new fragment builds: the same blocks, ids and contents.
// The top-level blocks of the page and its contents list, as a fresh render of the same
// fragment would leave them: render-specific image queries and the marks of what an update
// changed are left out.
constexpr const char* kSnapshot =
    "return (Array.from(document.querySelectorAll('#content > .orza-group > *'))"
    ".map(e => e.outerHTML).join('\\n').replace(/orza-r=\\d+/g, '') + '\\n--\\n' + "
    "document.querySelector('nav#toc > ol').innerHTML)"
    ".replace(/ ?\\b(orza-changed|orza-cut-above|orza-cut-below|toc-changed)\\b/g, '')"
    ".replace(/ class=\"\"/g, '')";

TEST_F(PageScript, UpdatingInPlaceLeavesThePageAFreshRenderWouldBuild)
{
  auto list = [](int items, int changedItem) {
    std::string html = "<ol>";
    for (int i = 0; i < items; ++i)
      html += "<li>item " + std::to_string(i) + (i == changedItem ? " (edited)" : "") + "</li>";
    return html + "</ol>\n";
  };
  const std::string code =
      "<pre><code class=\"language-cpp\">int main() { return 0; }\n</code></pre>\n";
  const std::string body = "<h1>Title</h1>\n<h2>Intro</h2>\n" + paragraphs(0, 6) + code +
                           "<h2>Usage</h2>\n" + paragraphs(6, 12) + code;
  const std::string big = "<h1>Big</h1>\n" + paragraphs(0, 3000);
  const struct {
    const char* name;
    std::string before;
    std::string after;
    bool whileFilling = false; // the new render arrives while a big page still fills in
  } cases[] = {
      {"one paragraph edited", body,
       "<h1>Title</h1>\n<h2>Intro</h2>\n" + paragraphs(0, 3) + "<p>edited</p>\n" +
           paragraphs(4, 6) + code + "<h2>Usage</h2>\n" + paragraphs(6, 12) + code},
      {"a block added at the start", body, "<p>new first</p>\n" + body},
      {"a block added at the end", body, body + "<p>new last</p>\n"},
      {"blocks removed", body, "<h1>Title</h1>\n" + paragraphs(6, 12) + code},
      {"a heading that takes an id from a later one", body,
       "<h1>Title</h1>\n<h2>Usage</h2>\n<h2>Intro</h2>\n" + paragraphs(0, 6) + code +
           "<h2>Usage</h2>\n" + paragraphs(6, 12) + code},
      {"a heading whose twin before it goes",
       "<h2>Intro</h2>\n<p>a</p>\n<h2>Intro</h2>\n<p>b</p>\n",
       "<p>a</p>\n<h2>Intro</h2>\n<p>b</p>\n"},
      {"a heading renamed", body,
       "<h1>Title</h1>\n<h2>Introduction</h2>\n" + paragraphs(0, 6) + code + "<h2>Usage</h2>\n" +
           paragraphs(6, 12) + code},
      {"an id the document gives", body,
       "<h1 id=\"intro\">Title</h1>\n<h2>Intro</h2>\n" + paragraphs(0, 6) + code +
           "<h2>Usage</h2>\n" + paragraphs(6, 12) + code},
      {"the code edited", body,
       "<h1>Title</h1>\n<h2>Intro</h2>\n" + paragraphs(0, 6) +
           "<pre><code class=\"language-cpp\">int f() { return 1; }\n</code></pre>\n" +
           "<h2>Usage</h2>\n" + paragraphs(6, 12) + code},
      {"one item of a list cut into pieces", "<h1>List</h1>\n" + list(300, -1) + paragraphs(0, 3),
       "<h1>List</h1>\n" + list(300, 150) + paragraphs(0, 3)},
      {"nothing in common", body, paragraphs(20, 30, "Other")},
      {"everything removed", body, ""},
      {"nothing changed", body, body},
      {"a big page edited while it fills in", big,
       "<h1>Big</h1>\n" + paragraphs(0, 1500) + "<p>edited</p>\n" + paragraphs(1501, 3000), true},
  };
  // The top-level blocks (whatever groups hold them), with render-specific image queries and
  // the marks of what an update changed (which a fresh render never has) left out, and the
  // contents list.
  const std::string snapshot = kSnapshot;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(page.render(c.before).ok());
    if (c.whileFilling)
      ASSERT_EQ(page.call("return String(document.querySelectorAll('.orza-pending').length > 0)")
                    .string(),
                "true");
    else
      ASSERT_TRUE(page.waitHighlighted());
    const ShellPage::Result updated = page.render(c.after, "orza://doc/", true);
    ASSERT_TRUE(updated.ok());
    ASSERT_TRUE(page.waitHighlighted());
    EXPECT_EQ(
        page.call("return String(document.querySelectorAll('.orza-pending').length)").string(),
        "0");
    const std::string inPlace = page.call(snapshot).string();

    ASSERT_TRUE(page.render("").ok());
    const ShellPage::Result fresh = page.render(c.after);
    ASSERT_TRUE(page.waitHighlighted());
    EXPECT_EQ(updated.string(), fresh.string());
    EXPECT_EQ(inPlace, page.call(snapshot).string());
  }
}

// A fragment that comes with its blocks is updated by parsing only the blocks that changed;
// the page it leaves is still the page a fresh render builds.
TEST_F(PageScript, UpdatingByBlocksLeavesThePageAFreshRenderWould)
{
  auto converted = [](const std::string& markdown) {
    std::vector<std::uint32_t> lengths;
    std::string html = DocumentHTML::makeForPage(markdown, &lengths);
    std::string joined;
    for (std::uint32_t length : lengths)
      joined += (joined.empty() ? "" : ",") + std::to_string(length);
    return std::pair{html, joined};
  };
  std::string prose;
  for (int i = 0; i < 40; ++i)
    prose += "Paragraph " + std::to_string(i) + " with *emphasis* and caf\u00e9 \U0001F600.\n\n";
  const std::string code = "```cpp\nint main() { return 0; }\n```\n\n";
  const std::string body = "---\ntitle: t\n---\n# Title\n\n## Intro\n\n" + prose + code +
                           "## Intro\n\n- a\n- b\n\n- [ ] a task\n\n![picture](picture.png)\n\n"
                           "| a | b |\n|---|---|\n"
                           "| 1 | 2 |\n\n" +
                           prose;
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = body;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    const char* name;
    std::string after;
  } cases[] = {
      {"one paragraph edited", replaced("Paragraph 7 with", "Paragraph seven with")},
      {"a heading renamed", replaced("## Intro\n\n- a", "## Usage\n\n- a")},
      {"the first of two equal headings removed",
       replaced("## Intro\n\nParagraph 0", "Paragraph 0")},
      {"the front matter edited", replaced("title: t", "title: u")},
      {"the code edited", replaced("return 0;", "return 1;")},
      {"a table row added", replaced("| 1 | 2 |\n", "| 1 | 2 |\n| 3 | 4 |\n")},
      {"the image moved",
       replaced("![picture](picture.png)\n\n", "") + "![picture](picture.png)\n"},
      {"raw HTML added: no blocks", body + "<div>raw</div>\n"},
      {"nothing changed", body},
  };
  const std::string snapshot = kSnapshot;
  const auto [beforeHtml, beforeBlocks] = converted(body);
  ASSERT_FALSE(beforeBlocks.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(page.render(beforeHtml, "orza://doc/tmp/", false, beforeBlocks).ok());
    ASSERT_TRUE(page.waitHighlighted());
    ASSERT_TRUE(page.call("window.kept = document.querySelector('#content pre code'); "
                          "window.task = document.querySelector('#content input'); "
                          "window.image = document.querySelector('#content img'); return true")
                    .ok());
    const auto [afterHtml, afterBlocks] = converted(c.after);
    const ShellPage::Result updated = page.render(afterHtml, "orza://doc/tmp/", true, afterBlocks);
    ASSERT_TRUE(updated.ok());
    ASSERT_TRUE(page.waitHighlighted());
    const std::string inPlace = page.call(snapshot).string();
    // Unchanged code and task lists stay the same elements; an image is always a new one.
    if (c.after.find("return 0;") != std::string::npos && !afterBlocks.empty()) {
      EXPECT_EQ(page.call("return String(kept.isConnected)").string(), "true");
    }
    if (!afterBlocks.empty()) {
      EXPECT_EQ(page.call("return String(task.isConnected)").string(), "true");
    }
    EXPECT_EQ(page.call("return String(image.isConnected)").string(), "false");

    ASSERT_TRUE(page.render("").ok());
    const ShellPage::Result fresh = page.render(afterHtml, "orza://doc/tmp/");
    ASSERT_TRUE(page.waitHighlighted());
    EXPECT_EQ(updated.string(), fresh.string());
    EXPECT_EQ(inPlace, page.call(snapshot).string());
  }
}

TEST_F(PageScript, UpdatingInPlaceKeepsUnchangedBlocksAndReloadsImages)
{
  const std::string code =
      "<pre><code class=\"language-cpp\">int main() { return 0; }\n</code></pre>\n";
  const std::string image = "<p><img id=\"img\" src=\"picture.png\" alt=\"a picture\"></p>\n";
  auto page1 = [&](const char* middle) {
    return "<details><summary>More</summary><p>hidden</p></details>\n<h1>Title</h1>\n" + code +
           "<p id=\"middle\">" + middle + "</p>\n" + image + paragraphs(0, 3);
  };
  ASSERT_TRUE(page.render(page1("first"), "orza://doc/tmp/").ok());
  ASSERT_TRUE(page.waitHighlighted());
  ASSERT_TRUE(page.call("window.kept = document.querySelector('#content pre code'); "
                        "window.middle = document.getElementById('middle'); "
                        "window.image = document.getElementById('img'); "
                        "window.imageSource = window.image.src; "
                        "document.querySelector('#content details').open = true; return true")
                  .ok());

  ASSERT_TRUE(page.render(page1("second"), "orza://doc/tmp/", true).ok());
  // The code block is the same element, still highlighted; the details the reader opened stay
  // open; the edited paragraph is new; the image is a new element whose address asks for the
  // file again.
  EXPECT_EQ(page.call("return [kept.isConnected, kept.classList.contains('hljs'), "
                      "document.querySelector('#content details').open, "
                      "middle.isConnected, document.getElementById('middle').textContent, "
                      "image.isConnected, document.getElementById('img').src !== imageSource]"
                      ".join(' ')")
                .string(),
            "true true true false second false true");

  // Another base builds the page anew.
  ASSERT_TRUE(
      page.call("window.kept = document.querySelector('#content pre code'); return true").ok());
  ASSERT_TRUE(page.render(page1("second"), "orza://doc/elsewhere/", true).ok());
  EXPECT_EQ(page.call("return String(kept.isConnected)").string(), "false");
}

TEST_F(PageScript, KeepHoldsTheTopElementInPlaceAndOtherwiseStartsAtTheTop)
{
  const std::string original = paragraphs(0, 120);
  struct Case {
    const char* name;
    std::string fragment;
    bool anchored; // the same paragraph stays at the same place on screen
  } cases[] = {
      {"text above grows", "<h1>New title</h1>" + paragraphs(200, 230) + original, true},
      {"text above shrinks", paragraphs(20, 120), true},
      {"image above, loaded later", "<img src=\"tall.svg\">" + original, true},
      // Nothing to anchor to: the scroll ratio is kept instead.
      {"everything rewritten", paragraphs(0, 120, "Rewritten"), false},
  };
  test::TempDir dir;
  dir.write("tall.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"900\">"
                        "<rect width=\"40\" height=\"900\" fill=\"teal\"/></svg>");
  const std::string base = "orza://doc" + dir.path().string() + "/";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(page.render(original, base, false).ok());
    ASSERT_TRUE(page.call("const p = document.getElementById('p60'); p.scrollIntoView(); "
                          "window.scrollBy(0, 10); return true")
                    .ok());
    const double top = number("document.getElementById('p60').getBoundingClientRect().top");
    const double ratio = number("scrollY / (document.documentElement.scrollHeight - innerHeight)");

    ASSERT_TRUE(page.render(c.fragment, base, true).ok());
    // The image has arrived or failed, the page has laid out the rest and drawn since.
    ASSERT_TRUE(page.call("await Promise.all(Array.from(document.images, (i) => i.complete ? null :"
                          " new Promise((done) => { i.onload = i.onerror = done; })));"
                          "await ORZA.whenHighlighted(); return true")
                    .ok());
    ASSERT_TRUE(page.call(test::kAfterTwoFrames).ok());
    if (c.anchored) {
      EXPECT_NEAR(number("document.getElementById('p60').getBoundingClientRect().top"), top, 1.0);
    } else {
      EXPECT_NEAR(number("scrollY / (document.documentElement.scrollHeight - innerHeight)"), ratio,
                  0.01);
    }
    ASSERT_TRUE(page.render(c.fragment, base, false).ok());
    EXPECT_EQ(number("scrollY"), 0);
  }
}

TEST_F(PageScript, SameDocumentLinksScrollWithoutNavigating)
{
  const std::string fragment =
      "<p><a id=\"to-section\" href=\"#far-away\">jump</a> and a note<sup "
      "class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" data-footnote-ref>1</a></sup>"
      " <a id=\"to-other\" href=\"other.md\">other file</a>"
      " <a id=\"to-missing\" href=\"#no-such-place\">nowhere</a>"
      " <a id=\"to-top\" href=\"#\">top</a></p>" +
      paragraphs(0, 80) + "<h2>Far away</h2>" + paragraphs(80, 160) +
      "<section class=\"footnotes\" data-footnotes><ol><li id=\"fn-1\"><p>The note. <a "
      "href=\"#fnref-1\" class=\"footnote-backref\">\u21a9</a></p></li></ol></section>";
  ASSERT_TRUE(page.render(fragment, "orza://doc/tmp/folder/").ok());

  const struct {
    const char* name;
    const char* link;   // selector of the link to click
    const char* target; // selector of what must end at the top, or "" for the page top
  } cases[] = {
      {"heading link", "#to-section", "#far-away"},
      {"contents entry", "nav#toc a[href=\"#far-away\"]", "#far-away"},
      {"footnote reference", "#fnref-1", "#fn-1"},
      {"footnote back-reference", ".footnote-backref", "#fnref-1"},
      {"empty fragment", "#to-top", ""},
      {"missing target", "#to-missing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(page.call(std::string("window.scrollTo(0, ") + (c.target[0] ? "0" : "400") +
                          "); return true")
                    .ok());
    // The page scrolls inside the click's own handler.
    ASSERT_TRUE(
        page.call(std::string("document.querySelector('") + c.link + "').click(); return true")
            .ok());
    if (c.target[0]) {
      double top = number(std::string("document.querySelector('") + c.target +
                          "').getBoundingClientRect().top");
      // At the top, unless the page ends first.
      EXPECT_GE(top, -1);
      if (number("document.documentElement.scrollHeight - innerHeight - scrollY") > 1) {
        EXPECT_LE(top, 40);
      } else {
        EXPECT_LT(top, number("innerHeight"));
      }
    } else if (std::string(c.name) == "empty fragment") {
      EXPECT_EQ(number("scrollY"), 0);
    } else {
      EXPECT_EQ(number("scrollY"), 400);
    }
  }
  // The same kind of click on a link to another file does reach the native side, after any
  // that a click above would have set off: the engine asks about clicked links in order.
  ASSERT_TRUE(page.call("document.getElementById('to-other').click(); return true").ok());
  ASSERT_TRUE(test::spinUntil([&] { return !page.refusedNavigations().empty(); }, 10));
  EXPECT_EQ(page.refusedNavigations(), std::vector<std::string>{"orza://doc/tmp/folder/other.md"});
}

TEST_F(PageScript, PolicyStopsEveryScriptInTheDocument)
{
  ASSERT_TRUE(page.call("window.seen = {violations: 0, errors: 0}; "
                        "document.addEventListener('securitypolicyviolation', () => "
                        "seen.violations++); "
                        "document.addEventListener('error', () => seen.errors++, true); "
                        "return true")
                  .ok());
  const char* fragment =
      "<script>document.documentElement.dataset.inline = 'ran';</script>"
      "<img id=\"broken\" src=\"data:image/png;base64,AAAA\" "
      "onerror=\"document.documentElement.dataset.onerror = 'ran'\">"
      "<a id=\"js\" href=\"javascript:document.documentElement.dataset.url = 'ran'\">click</a>"
      "<div onclick=\"document.documentElement.dataset.click = 'ran'\" id=\"clicky\">x</div>";
  ASSERT_TRUE(page.render(fragment).ok());
  ASSERT_TRUE(page.call("document.getElementById('js').click(); "
                        "document.getElementById('clicky').click(); return true")
                  .ok());
  // An inline script added from the page's own world is refused by the policy as well.
  ASSERT_TRUE(page.callInPage("const s = document.createElement('script'); "
                              "s.textContent = \"document.documentElement.dataset.added = 'ran'\"; "
                              "document.body.append(s); return true")
                  .ok());
  // The broken image has failed, and the policy has refused the handlers and the added script;
  // by then anything that had run would have left its mark.
  ASSERT_TRUE(test::spinUntil(
      [&] { return number("seen.errors") >= 1 && number("seen.violations") >= 3; }, 10));

  EXPECT_EQ(text("JSON.stringify(document.documentElement.dataset)"), "{}");
  EXPECT_GE(number("seen.violations"), 3); // the handlers and the added script at least
  EXPECT_TRUE(page.messages().empty());
}

TEST_F(PageScript, LargeDocumentKeepsThePageResponsiveWhileHighlighting)
{
  std::string big;
  for (int i = 0; big.size() < 1024 * 1024; ++i) {
    big += "<h2>Section " + std::to_string(i) + "</h2>\n" + paragraphs(i * 3, i * 3 + 2);
    big += "<pre><code class=\"language-cpp\">// step " + std::to_string(i) +
           "\nstatic int compute(const std::vector&lt;int&gt;&amp; values) {\n"
           "  int total = 0;\n  for (int v : values)\n    total += v * " +
           std::to_string(i) + ";\n  return total;\n}\n</code></pre>\n";
  }
  // A page timer notes how far highlighting had got each time it fired.
  ASSERT_TRUE(page.call("window.ticks = []; window.timer = setInterval(() => ticks.push("
                        "document.querySelectorAll('#content code.hljs').length), 5); "
                        "return true")
                  .ok());
  ShellPage::Result r = page.render(big);
  ASSERT_TRUE(r.ok()) << r.error;
  const double blocks = number("document.querySelectorAll('#content pre code').length");
  ASSERT_TRUE(page.waitHighlighted());
  ASSERT_TRUE(page.call("clearInterval(timer); return true").ok());

  EXPECT_EQ(number("document.querySelectorAll('#content code.hljs').length"), blocks);
  // Ticks that saw highlighting under way: the timer kept firing between chunks.
  const double during = number("new Set(ticks.filter(n => n > 0 && n < " +
                               std::to_string(static_cast<int>(blocks)) + ")).size");
  EXPECT_GE(during, 5);
}

// Big pages show the viewport first and lay out the rest in idle time. Code blocks every few
// paragraphs make the height estimates of the waiting parts wrong, so any missing correction
// shows as the watched paragraph moving while the rest fills in.
TEST_F(PageScript, BigPagesFillInAroundTheViewportWithoutMovingIt)
{
  auto document = [](int from, int to) {
    std::string html;
    for (int i = from; i < to; ++i) {
      html += paragraphs(i, i + 1);
      if (i % 7 == 0)
        html += "<pre><code>Block " + std::to_string(i) + "\n" +
                test::repeat("tall\n", 20 + i % 30) + "</code></pre>\n";
    }
    return html;
  };
  const std::string original = document(0, 3000);
  // Samples the watched element's top with a fast timer until the page has settled; returns
  // the largest distance from `top` seen, and the number of paragraphs still without a box.
  auto watch = [&](const std::string& id, double top) {
    ShellPage::Result r = page.call(
        "const el = document.getElementById(id); let worst = 0; "
        "const sample = () => { worst = Math.max(worst, Math.abs(el.getBoundingClientRect().top - "
        "top)); }; sample(); const timer = setInterval(sample, 2); "
        "await ORZA.whenHighlighted(); clearInterval(timer); sample(); "
        "const unlaid = Array.from(document.querySelectorAll('#content p'))"
        ".filter(p => p.getClientRects().length === 0).length; "
        "return worst + ' ' + unlaid;",
        g_variant_new_parsed("{'id': <%s>, 'top': <%d>}", id.c_str(), top));
    EXPECT_TRUE(r.ok()) << r.error;
    double worst = -1;
    int unlaid = -1;
    std::sscanf(r.string().c_str(), "%lf %d", &worst, &unlaid);
    EXPECT_EQ(unlaid, 0) << "paragraphs never laid out";
    return worst;
  };

  {
    SCOPED_TRACE("fresh render starts at the top");
    ASSERT_TRUE(page.render(original).ok());
    EXPECT_EQ(number("scrollY"), 0);
    const double top = number("document.getElementById('p0').getBoundingClientRect().top");
    EXPECT_LE(watch("p0", top), 0.5);
  }
  {
    SCOPED_TRACE("re-render keeps a paragraph deep in the page in place");
    ASSERT_TRUE(page.call("document.getElementById('p1500').scrollIntoView(); "
                          "window.scrollBy(0, -100); return true")
                    .ok());
    const double top = number("document.getElementById('p1500').getBoundingClientRect().top");
    ASSERT_TRUE(page.render(document(3000, 3400) + original, "orza://doc/", true).ok());
    EXPECT_NEAR(number("document.getElementById('p1500').getBoundingClientRect().top"), top, 1.0);
    EXPECT_LE(watch("p1500", top), 1.0);
  }
  {
    SCOPED_TRACE("a link to a part not laid out yet");
    ASSERT_TRUE(page.render("<p><a id=\"far\" href=\"#p2900\">far</a></p>" + original).ok());
    ASSERT_TRUE(page.call("document.getElementById('far').click(); return true").ok());
    const double top = number("document.getElementById('p2900').getBoundingClientRect().top");
    EXPECT_GE(top, -1);
    EXPECT_LE(top, 40);
    EXPECT_LE(watch("p2900", top), 1.0);
  }
}

TEST_F(PageScript, CopyButtonPostsTheCodeText)
{
  ASSERT_TRUE(page.render("<pre><code class=\"language-html\">&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;"
                          "\n\tindented \u00e9\n</code></pre><pre><code>second\n</code></pre>")
                  .ok());
  ASSERT_TRUE(page.waitHighlighted());
  EXPECT_EQ(number("document.querySelectorAll('#content .copy-button').length"), 2);
  // The button is no part of the code, so find-in-page and selections never see it.
  EXPECT_EQ(number("document.querySelectorAll('#content pre .copy-button').length"), 0);
  // Its icon is one shared image painted by the style sheet, not elements of its own.
  EXPECT_EQ(number("document.querySelector('#content .copy-button').childElementCount"), 0);
  EXPECT_THAT(text("(b => (b.classList.add('copied'), getComputedStyle(b, '::before')"
                   ".backgroundImage))(document.querySelector('#content .copy-button'))"),
              testing::HasSubstr("data:image/svg+xml"));
  ASSERT_TRUE(page.call("document.querySelectorAll('#content .copy-button')[0].click(); "
                        "return true")
                  .ok());
  // Messages arrive in the order they are posted: once one posted after the click is here, so
  // is everything the click posted.
  ASSERT_TRUE(
      page.call("window.webkit.messageHandlers.orza.postMessage('after'); return true").ok());
  ASSERT_TRUE(test::spinUntil([&] { return page.messages().size() >= 2; }, 10));
  ASSERT_EQ(page.messages().size(), 2u);
  EXPECT_EQ(page.messages()[1], "\"after\"");
  // The engine serialises the message's keys in no fixed order.
  const std::string type = "\"type\":\"copy\"";
  const std::string text = "\"text\":\"<a href=\\\"x\\\">&</a>\\n\\tindented \u00e9\\n\"";
  EXPECT_THAT(page.messages()[0],
              testing::AnyOf("{" + type + "," + text + "}", "{" + text + "," + type + "}"));
}

// Only blocks wider than the text scroll; the rest stay plain boxes. The marks follow the
// window's width and reach blocks that a big page shows late.
TEST_F(PageScript, OnlyCodeAndTablesWiderThanTheTextScroll)
{
  const std::string wideLine(400, 'w');
  // About 60 characters of code: fits beside a wide window, not in a narrow one.
  const std::string mediumLine(60, 'm');
  const std::string fragment = "<pre id=\"narrow\"><code>short</code></pre>"
                               "<pre id=\"wide\"><code>" +
                               wideLine +
                               "</code></pre>"
                               "<pre id=\"medium\"><code>" +
                               mediumLine +
                               "</code></pre>"
                               "<table id=\"small\"><tr><td>a</td><td>b</td></tr></table>"
                               "<table id=\"big\"><tr><td>" +
                               wideLine + "</td><td>" + wideLine + "</td></tr></table>";
  ASSERT_TRUE(page.render(fragment).ok());
  auto scrolls = [&](const char* id) {
    return text("getComputedStyle(document.getElementById('" + std::string(id) + "')).overflowX");
  };
  const struct {
    const char* id;
    const char* overflow;
  } wide[] = {{"narrow", "visible"},
              {"wide", "auto"},
              {"medium", "visible"},
              {"small", "visible"},
              {"big", "auto"}};
  for (const auto& c : wide)
    EXPECT_EQ(scrolls(c.id), c.overflow) << c.id;
  // A scrolling block keeps its content inside the text's column and can be scrolled.
  EXPECT_LE(number("document.getElementById('wide').getBoundingClientRect().right"),
            number("document.getElementById('content').getBoundingClientRect().right") + 1);
  EXPECT_EQ(number("(e => (e.scrollLeft = 50, e.scrollLeft))(document.getElementById('big'))"), 50);

  // A narrow window: the medium block no longer fits and scrolls; wide again, it does not.
  gtk_window_set_default_size(page.window(), 420, 800);
  ASSERT_TRUE(test::spinUntil([&] { return scrolls("medium") == "auto"; }, 10));
  EXPECT_EQ(scrolls("narrow"), "visible");
  gtk_window_set_default_size(page.window(), 1000, 800);
  ASSERT_TRUE(test::spinUntil([&] { return scrolls("medium") == "visible"; }, 10));
  // Zooming in narrows the text's column in the page's own units just the same.
  webkit_web_view_set_zoom_level(page.view(), 2.0);
  ASSERT_TRUE(test::spinUntil([&] { return scrolls("medium") == "auto"; }, 10));
  webkit_web_view_set_zoom_level(page.view(), 1.0);
  ASSERT_TRUE(test::spinUntil([&] { return scrolls("medium") == "visible"; }, 10));

  // A big page marks the blocks of the parts it lays out late as well, once they come near.
  ASSERT_TRUE(
      page.render(paragraphs(0, 3000) + "<pre id=\"late\"><code>" + wideLine + "</code></pre>")
          .ok());
  ASSERT_TRUE(page.waitHighlighted());
  ASSERT_TRUE(
      page.callInPage("document.getElementById('late').scrollIntoView(); return true").ok());
  EXPECT_TRUE(test::spinUntil([&] { return scrolls("late") == "auto"; }, 10));
}

// The page under test is the page every window shows: made with the same settings, so a
// setting that changes how the page behaves cannot hold here and not in a window, or the
// other way round.
TEST_F(PageScript, RunsWithEverySettingOfAWindowsPage)
{
  auto window = RenderView::create();
  WebKitSettings* ours = webkit_web_view_get_settings(page.view());
  WebKitSettings* theirs = webkit_web_view_get_settings(window->webView());
  guint count = 0;
  GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(ours), &count);
  ASSERT_GT(count, 20u);
  for (guint i = 0; i < count; ++i) {
    if (!(properties[i]->flags & G_PARAM_READABLE))
      continue;
    SCOPED_TRACE(properties[i]->name);
    GValue a = G_VALUE_INIT, b = G_VALUE_INIT;
    g_value_init(&a, properties[i]->value_type);
    g_value_init(&b, properties[i]->value_type);
    g_object_get_property(G_OBJECT(ours), properties[i]->name, &a);
    g_object_get_property(G_OBJECT(theirs), properties[i]->name, &b);
    EXPECT_EQ(g_param_values_cmp(properties[i], &a, &b), 0);
    g_value_unset(&a);
    g_value_unset(&b);
  }
  g_free(properties);
  EXPECT_TRUE(ORZA_IS_WEB_VIEW(page.view()));
}

// Every family the engine meets in a font list is looked up, and a missing one costs a slow
// lookup for each size and weight; the shell leaves only installed families in the lists.
TEST_F(PageScript, TextAndCodeNameOnlyInstalledFamilies)
{
  ASSERT_TRUE(page.render("<p id=\"p\">text <code id=\"c\">code</code> <kbd id=\"k\">K</kbd></p>"
                          "<pre id=\"pre\"><code>block</code></pre>")
                  .ok());
  const FontStack::IsInstalled installed = FontStack::installedFamilies();
  const struct {
    const char* id;
    const char* generic;
  } elements[] = {
      {"p", "sans-serif"}, {"c", "monospace"}, {"k", "monospace"}, {"pre", "monospace"}};
  for (const auto& e : elements) {
    SCOPED_TRACE(e.id);
    const std::string list =
        text("getComputedStyle(document.getElementById('" + std::string(e.id) + "')).fontFamily");
    const std::vector<std::string> families = FontStack::families(list);
    ASSERT_FALSE(families.empty()) << list;
    EXPECT_EQ(families.back(), e.generic) << list;
    for (size_t i = 0; i + 1 < families.size(); ++i)
      EXPECT_TRUE(installed(families[i])) << families[i] << " in " << list;
  }
  // The bare test system has the DejaVu fonts and none of the other desktops' families.
  EXPECT_THAT(text("getComputedStyle(document.getElementById('p')).fontFamily"),
              testing::HasSubstr("DejaVu Sans"));
}

TEST_F(PageScript, ContentsPanelTogglesBeforeAnyRenderAndNeverCoversTheText)
{
  EXPECT_EQ(text("getComputedStyle(document.getElementById('toc')).display"), "none");
  ASSERT_TRUE(page.setTOCVisible(true).ok());
  EXPECT_EQ(text("getComputedStyle(document.getElementById('toc')).display"), "block");
  ASSERT_TRUE(page.render("<h1>Title</h1>" + paragraphs(0, 5)).ok());
  // Wide: beside the text. Narrow: above it.
  EXPECT_LE(number("document.getElementById('toc').getBoundingClientRect().right"),
            number("document.getElementById('content').getBoundingClientRect().left"));

  gtk_window_set_default_size(page.window(), 560, 800);
  ASSERT_TRUE(test::spinUntil([&] { return number("innerWidth") < 700; }, 10));
  EXPECT_LE(number("document.getElementById('toc').getBoundingClientRect().bottom"),
            number("document.getElementById('content').getBoundingClientRect().top"));

  ASSERT_TRUE(page.setTOCVisible(false).ok());
  EXPECT_EQ(text("getComputedStyle(document.getElementById('toc')).display"), "none");
}

TEST_F(PageScript, RelativeReferencesResolveAgainstTheBaseAndShowTheFileAsItIsNow)
{
  test::TempDir dir;
  auto svg = [](int width) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"10\"><rect width=\"100%\" height=\"10\" fill=\"red\"/></svg>";
  };
  dir.write("img dir/pic.svg", svg(100));
  const std::string base = "orza://doc" + dir.path().string() + "/";
  const std::string fragment = "<p><img id=\"pic\" src=\"img%20dir/pic.svg\"></p>";
  const char* loaded = "const i = document.getElementById('pic'); "
                       "return i.complete ? i.naturalWidth : -1";

  ASSERT_TRUE(page.render(fragment, base).ok());
  ASSERT_TRUE(test::spinUntil([&] { return page.call(loaded).number() > 0; }, 10));
  EXPECT_EQ(page.call(loaded).number(), 100);
  EXPECT_EQ(text("document.querySelector('base').href"), base);
  const std::string first = text("document.getElementById('pic').src");
  EXPECT_EQ(first.rfind(base + "img%20dir/pic.svg?", 0), 0u) << first;

  dir.write("img dir/pic.svg", svg(200));
  ASSERT_TRUE(page.render(fragment, base, true).ok());
  ASSERT_TRUE(test::spinUntil([&] { return page.call(loaded).number() == 200; }, 10));
  EXPECT_NE(text("document.getElementById('pic').src"), first);
}

} // namespace
} // namespace orza
