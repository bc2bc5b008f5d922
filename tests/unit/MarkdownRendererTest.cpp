#include "Render/MarkdownRenderer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using orza::MarkdownRenderer::html;

namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string markdown;
  std::string html;
};

TEST(MarkdownRenderer, RendersGitHubFlavourWithTheFixedOptions)
{
  const Case cases[] = {
      {"empty text", "", ""},
      {"code info string keeps its first word", "```rust extra words\nfn main() {}\n```",
       "<pre><code class=\"language-rust\">fn main() {}\n</code></pre>\n"},
      {"single and double tildes", "a ~one~ ~~two~~", "<p>a <del>one</del> <del>two</del></p>\n"},
      {"table alignment as attributes", "| a | b |\n|:--|--:|\n| 1 | 2 |",
       "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n"
       "</thead>\n<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n</tr>\n"
       "</tbody>\n</table>\n"},
      {"header-only table has no tbody", "| a |\n|---|",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n"},
      {"task list items", "- [ ] open\n- [x] done",
       "<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> open</li>\n"
       "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li>\n</ul>\n"},
      {"bare addresses become links", "see www.example.com and https://x.org/a?b",
       "<p>see <a href=\"http://www.example.com\">www.example.com</a> and "
       "<a href=\"https://x.org/a?b\">https://x.org/a?b</a></p>\n"},
      {"raw HTML block passes through", "<div class=\"x\">\n*raw*\n</div>",
       "<div class=\"x\">\n*raw*\n</div>\n"},
      {"unsafe tags are filtered",
       "<script>a</script> <style> <iframe> <title> <textarea> <xmp> <noembed> <noframes> "
       "<plaintext>",
       "&lt;script>a&lt;/script> &lt;style> &lt;iframe> &lt;title> &lt;textarea> &lt;xmp> "
       "&lt;noembed> &lt;noframes> &lt;plaintext>\n"},
      {"every link scheme is kept", "[x](javascript:void(0)) ![i](file:///a.png)",
       "<p><a href=\"javascript:void(0)\">x</a> <img src=\"file:///a.png\" alt=\"i\" /></p>\n"},
      {"footnotes", "Note[^1].\n\n[^1]: The note.",
       "<p>Note<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" data-footnote-ref>1"
       "</a></sup>.</p>\n<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-1\">\n"
       "<p>The note. <a href=\"#fnref-1\" class=\"footnote-backref\" data-footnote-backref "
       "aria-label=\"Back to content\">\xE2\x86\xA9</a></p>\n</li>\n</ol>\n</section>\n"},
      {"no smart punctuation, soft breaks kept", "\"quotes\" -- and\nnext line",
       "<p>&quot;quotes&quot; -- and\nnext line</p>\n"},
      {"NUL becomes U+FFFD", "a\0b"s,
       "<p>a\xEF\xBF\xBD"
       "b</p>\n"},
      {"ill-formed UTF-8 is replaced",
       "a\xFF"
       "b",
       "<p>a\xEF\xBF\xBD"
       "b</p>\n"},
      {"no source positions", "# Title", "<h1>Title</h1>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html(c.markdown), c.html);
  }
}

// cmark-gfm aborts the process once a buffer would pass 1 GiB; this text would render to more
// than that (every quotation mark becomes "&quot;"), so it must be refused, not converted.
TEST(MarkdownRenderer, RefusesTextThatWouldOverflowTheLibrary)
{
  const std::string quotes(size_t(180) << 20, '"');
  EXPECT_EQ(html(quotes), "");
  EXPECT_EQ(html("still \"fine\" afterwards"), "<p>still &quot;fine&quot; afterwards</p>\n");
}

// The library's table rows cost time quadratic in their cells; rows wide enough to stall every
// window for seconds are shown as text instead, while ordinary tables, even long ones, stay
// tables.
TEST(MarkdownRenderer, RowsTooWideForTheTableParserShowAsText)
{
  std::string wideRow = "|";
  for (int i = 0; i < 5000; ++i)
    wideRow += " c |";
  std::string wide = "| a | b |\n|---|---|\n";
  for (int i = 0; i < 20; ++i)
    wide += wideRow + "\n";
  std::string out = html(wide);
  EXPECT_EQ(out.find("<table>"), std::string::npos);
  EXPECT_EQ(out.rfind("<p>| a | b |", 0), 0u);

  std::string longTable = "| a | b | c |\n|---|---|---|\n";
  for (int i = 0; i < 5000; ++i)
    longTable += "| 1 | 2 | 3 |\n";
  EXPECT_EQ(html(longTable).rfind("<table>", 0), 0u);
}

// The page relies on the block lengths to compare a re-rendered fragment with the one on screen.
// Alerts, math and emoji must not stop a text from coming block by block: the blocks rendered
// one at a time must make exactly the HTML of the whole, and each length must cover one block.
TEST(MarkdownRenderer, AlertsMathAndEmojiComeBlockByBlock)
{
  const struct {
    const char* name;
    std::string markdown;
    size_t blocks;
  } cases[] = {
      {"alerts", "> [!NOTE]\n> a\n\n> [!TIP]\n>\n> - b\n\nafter", 3},
      {"an alert in a list", "- > [!WARNING]\n  > x\n- y", 1},
      {"a quote of the marker alone", "> [!NOTE]\n\nx", 2},
      {"inline and displayed math", "a $x$ b\n\n$$\ny < z\n$$\n\n# $z$", 3},
      {"math blocks", "```math\na\n```\n\ntext\n\n~~~math\nb\n~~~\n", 3},
      {"math in a table", "| $a$ | $$b$$ |\n|---|---|\n| $`c`$ | d |", 1},
      {"emoji outside the basic plane", "# :tada:\n\n:smile: and :+1: caf\u00e9\n", 2},
      {"an alert holding math, emoji and code",
       "> [!IMPORTANT]\n> $e^{i\\pi}$ :rocket:\n>\n> ```math\n> x\n> ```\n\n---\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fragment;
    std::vector<std::uint32_t> blocks;
    orza::MarkdownRenderer::appendHtml(c.markdown, fragment, &blocks);
    EXPECT_EQ(fragment, html(c.markdown));
    ASSERT_EQ(blocks.size(), c.blocks);
    glong units = 0;
    gunichar2* utf16 =
        g_utf8_to_utf16(fragment.c_str(), glong(fragment.size()), nullptr, &units, nullptr);
    ASSERT_NE(utf16, nullptr);
    glong at = 0;
    for (std::uint32_t length : blocks) {
      ASSERT_LE(at + glong(length), units);
      char* piece = g_utf16_to_utf8(utf16 + at, glong(length), nullptr, nullptr, nullptr);
      ASSERT_NE(piece, nullptr);
      const std::string block = piece;
      g_free(piece);
      EXPECT_TRUE(block.starts_with('<') && block.ends_with(">\n")) << block;
      at += glong(length);
    }
    EXPECT_EQ(at, units);
    g_free(utf16);
  }
}

// cmark-gfm's inline parser consults a process-wide table of special characters that attaching
// extensions rewrites, so unsynchronised conversions corrupt one another. Every concurrent
// result must equal the one made alone.
TEST(MarkdownRenderer, ConcurrentConversionsMatchTheSingleThreadedResult)
{
  std::string markdown;
  for (int i = 0; i < 40; ++i) {
    markdown += "## Section " + std::to_string(i) + "\n\n";
    markdown += "Text with ~~struck~~ words, *emphasis*, `code`, www.example.com/" +
                std::to_string(i) + " and a note[^" + std::to_string(i) + "].\n\n";
    markdown += "| a | b |\n|---|:-:|\n| ~x~ | https://e.org/ |\n\n- [x] done\n- [ ] open\n\n";
    markdown += "[^" + std::to_string(i) + "]: Footnote <b>bold</b> <script>x</script>\n\n";
    markdown += "> [!NOTE]\n> $x_" + std::to_string(i) + "$, $$y$$ and $5 :smile:\n\n";
  }
  const std::string expected = html(markdown);
  ASSERT_NE(expected.find("<del>struck</del>"), std::string::npos);
  ASSERT_NE(expected.find("<span class=\"math math-inline\">x_39</span>"), std::string::npos);

  constexpr int kThreads = 8, kRounds = 60;
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        if (html(markdown) != expected)
          ++mismatches;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches.load(), 0) << "of " << kThreads * kRounds << " conversions";
}

} // namespace
