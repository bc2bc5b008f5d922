#include "Render/MarkdownRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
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
  }
  const std::string expected = html(markdown);
  ASSERT_NE(expected.find("<del>struck</del>"), std::string::npos);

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
