// GitHub's alerts: which block quotes become alerts, and the markup the page styles.

#include "Render/MarkdownRenderer.h"

#include <gtest/gtest.h>

#include <string>

using orza::MarkdownRenderer::html;

namespace {

// One input with the exact output expected for it; the name only labels a failure.
struct Case {
  const char* name;
  std::string markdown;
  std::string html;
};

// Builds the expected markup of one alert. The kind is the lower-case class suffix, the title is
// the visible heading, and the body must be finished block markup ending in a newline, because the
// closing tag follows it directly.
std::string alert(const std::string& kind, const std::string& title, const std::string& body)
{
  return "<div class=\"markdown-alert markdown-alert-" + kind +
         "\">\n<p class=\"markdown-alert-title\">" + title + "</p>\n" + body + "</div>\n";
}

TEST(Alerts, AQuoteOpenedByAMarkerLineBecomesAnAlert)
{
  // The marker matches in any case, while class and title keep one fixed spelling. In the indented
  // case one of the four spaces belongs to the quote sign and the other three are still paragraph
  // indentation; one more would make it a code block. Where a blank quote line follows the marker,
  // its paragraph vanishes without leaving an empty one. In the nested case only the inner quote
  // turns into an alert, as the outer one does not itself open with a marker.
  const Case cases[] = {
      {"note", "> [!NOTE]\n> Read *this*.", alert("note", "Note", "<p>Read <em>this</em>.</p>\n")},
      {"tip in lower case", "> [!tip]\n> x", alert("tip", "Tip", "<p>x</p>\n")},
      {"important in mixed case", "> [!Important]\n> x",
       alert("important", "Important", "<p>x</p>\n")},
      {"warning", "> [!WARNING]\n> x", alert("warning", "Warning", "<p>x</p>\n")},
      {"caution", "> [!CAUTION]\n> x", alert("caution", "Caution", "<p>x</p>\n")},
      {"trailing spaces make no hard break", "> [!NOTE]   \n> x",
       alert("note", "Note", "<p>x</p>\n")},
      {"trailing tab", "> [!NOTE]\t\n> x", alert("note", "Note", "<p>x</p>\n")},
      {"indented marker", ">    [!NOTE]\n> x", alert("note", "Note", "<p>x</p>\n")},
      {"several lines stay one paragraph", "> [!NOTE]\n> one\n> two",
       alert("note", "Note", "<p>one\ntwo</p>\n")},
      {"a lazy line continues it", "> [!NOTE]\nlazy", alert("note", "Note", "<p>lazy</p>\n")},
      {"blocks after a blank quote line", "> [!NOTE]\n>\n> one\n>\n> - two\n>\n> ```sh\n> x\n> ```",
       alert("note", "Note",
             "<p>one</p>\n<ul>\n<li>two</li>\n</ul>\n<pre><code class=\"language-sh\">x\n"
             "</code></pre>\n")},
      {"a list straight after the marker", "> [!TIP]\n> - a\n> - b",
       alert("tip", "Tip", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n")},
      {"inside a list item", "- > [!NOTE]\n  > x",
       "<ul>\n<li>\n" + alert("note", "Note", "<p>x</p>\n") + "</li>\n</ul>\n"},
      {"inside a quote", "> > [!NOTE]\n> > x",
       "<blockquote>\n" + alert("note", "Note", "<p>x</p>\n") + "</blockquote>\n"},
      {"between paragraphs", "a\n\n> [!NOTE]\n> x\n\nb",
       "<p>a</p>\n" + alert("note", "Note", "<p>x</p>\n") + "<p>b</p>\n"},
      {"one after another", "> [!NOTE]\n> x\n\n> [!TIP]\n> y",
       alert("note", "Note", "<p>x</p>\n") + alert("tip", "Tip", "<p>y</p>\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole output is compared, so a stray newline or a leftover piece of the marker fails
    // too.
    EXPECT_EQ(html(c.markdown), c.html);
  }
}

TEST(Alerts, EveryOtherQuoteStaysAQuote)
{
  // A marker counts only when it is alone on the first line of the quote's opening paragraph and
  // something follows it. The escaped bracket renders as the same text as a real marker yet must
  // stay a quote, so the rendered text alone cannot decide. A backslash break keeps the quote and
  // its line break, whereas trailing spaces in the table above are dropped and the alert is made.
  const Case cases[] = {
      {"the marker alone (GitHub shows a plain quote)", "> [!NOTE]",
       "<blockquote>\n<p>[!NOTE]</p>\n</blockquote>\n"},
      {"the marker alone, with spaces", "> [!NOTE]   ",
       "<blockquote>\n<p>[!NOTE]</p>\n</blockquote>\n"},
      {"text after the marker", "> [!NOTE] Title\n> x",
       "<blockquote>\n<p>[!NOTE] Title\nx</p>\n</blockquote>\n"},
      {"text before the marker", "> Hey [!NOTE]\n> x",
       "<blockquote>\n<p>Hey [!NOTE]\nx</p>\n</blockquote>\n"},
      {"the marker further on", "> x\n> [!NOTE]\n> y",
       "<blockquote>\n<p>x\n[!NOTE]\ny</p>\n</blockquote>\n"},
      {"an unknown kind", "> [!INFO]\n> x", "<blockquote>\n<p>[!INFO]\nx</p>\n</blockquote>\n"},
      {"an escaped bracket", "> \\[!NOTE]\n> x",
       "<blockquote>\n<p>[!NOTE]\nx</p>\n</blockquote>\n"},
      {"a backslash line break", "> [!NOTE]\\\n> x",
       "<blockquote>\n<p>[!NOTE]<br />\nx</p>\n</blockquote>\n"},
      {"no exclamation mark", "> [NOTE]\n> x", "<blockquote>\n<p>[NOTE]\nx</p>\n</blockquote>\n"},
      {"a heading first", "> # [!NOTE]\n> x",
       "<blockquote>\n<h1>[!NOTE]</h1>\n<p>x</p>\n</blockquote>\n"},
      {"the marker as a paragraph outside a quote", "[!NOTE]\nx", "<p>[!NOTE]\nx</p>\n"},
      {"the marker in code", "> ```\n> [!NOTE]\n> ```",
       "<blockquote>\n<pre><code>[!NOTE]\n</code></pre>\n</blockquote>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Quotes that are turned down must come out as ordinary Markdown, with the marker's text still
    // visible to the reader.
    EXPECT_EQ(html(c.markdown), c.html);
  }
}

} // namespace
