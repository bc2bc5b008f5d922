// Each paragraph-like block of the page's markup reads in the direction of its own text, and
// nothing else of the fragment changes; the page's texts reach its script intact.

#include "Render/BlockDirection.h"
#include "Render/DocumentHTML.h"
#include "Render/MarkdownRenderer.h"
#include "Render/PageTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace orza {
namespace {

std::string marked(std::string_view html)
{
  std::string out = "kept:";
  BlockDirection::appendMarked(html, out);
  return out.substr(5);
}

TEST(BlockDirection, EachBlockTakesTheDirectionOfItsFirstStrongCharacter)
{
  const std::pair<const char*, const char*> cases[] = {
      {"<p>a</p>\n", "<p dir=\"ltr\">a</p>\n"},
      {"<p>مرحبا</p>", "<p dir=\"rtl\">مرحبا</p>"},
      {"<h1>1. שלום world</h1><h6>(2) b</h6>",
       "<h1 dir=\"rtl\">1. שלום world</h1><h6 dir=\"ltr\">(2) b</h6>"},
      // Markup and references are not text; a list item and a quote read as their first text.
      {"<ul>\n<li><em>&amp; «עברית»</em> x</li>\n</ul>\n",
       "<ul>\n<li dir=\"rtl\"><em>&amp; «עברית»</em> x</li>\n</ul>\n"},
      {"<blockquote>\n<p>ציטוט</p>\n</blockquote>\n",
       "<blockquote dir=\"rtl\">\n<p dir=\"rtl\">ציטוט</p>\n</blockquote>\n"},
      {"<table>\n<thead>\n<tr>\n<th align=\"center\">שם</th>\n<td>d</td>\n</tr>",
       "<table dir=\"rtl\">\n<thead>\n<tr>\n<th dir=\"rtl\" align=\"center\">שם</th>\n"
       "<td dir=\"ltr\">d</td>\n</tr>"},
      // An alert reads as its body, whatever the language of its title.
      {"<div class=\"markdown-alert markdown-alert-note\">\n<p "
       "class=\"markdown-alert-title\">Note</p>"
       "\n<p>שלום</p>\n</div>",
       "<div dir=\"rtl\" class=\"markdown-alert markdown-alert-note\">\n"
       "<p class=\"markdown-alert-title\">Note</p>\n<p dir=\"rtl\">שלום</p>\n</div>"},
      // No directional text before the block ends: no direction, the parent's holds. The next
      // block's text is not this one's.
      {"<p>123 …</p><p>שלום</p>", "<p>123 …</p><p dir=\"rtl\">שלום</p>"},
      {"<li><p>42</p><p>x</p></li>", "<li><p>42</p><p dir=\"ltr\">x</p></li>"},
      // Code keeps the sheet's left to right; look-alike names, closing tags, a document's own
      // attributes and escaped text stay as they are.
      {"<pre><code>قيمة</code></pre>", "<pre><code>قيمة</code></pre>"},
      {"<picture><param><thead><link><hr />x", "<picture><param><thead><link><hr />x"},
      {"<p class=\"x\">a</p><td style=\"a\">b", "<p class=\"x\">a</p><td style=\"a\">b"},
      {"&lt;p&gt; <", "&lt;p&gt; <"},
      {"<p", "<p"},
      {"<p>\xFF\xFE"
       "a",
       "<p dir=\"ltr\">\xFF\xFE"
       "a"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(marked(in), out);
  }
  // A block whose first letter lies past the lookahead gets no direction, so nested blocks
  // cannot make the scan quadratic.
  EXPECT_EQ(BlockDirection::directionOf(std::string(BlockDirection::kLookahead, '1') + "a"),
            nullptr);
  EXPECT_STREQ(BlockDirection::directionOf(std::string(BlockDirection::kLookahead - 1, '1') + "a"),
               "ltr");
}

TEST(BlockDirection, ThePageMarkupIsMarkedAndItsBlockLengthsStillAddUp)
{
  const std::string text = "# English\n\nمرحبا بالعالم\n\n- עברית\n- two\n\n> ציטוט\n\n"
                           "| a | ب |\n|---|:-:|\n| 1 | ٢ |\n\n```\nقيمة = 1\n```\n";
  std::vector<std::uint32_t> blocks;
  std::string page;
  MarkdownRenderer::appendHtml(text, page, &blocks, MarkdownRenderer::Markup::Page);
  EXPECT_EQ(page, DocumentHTML::make(text));
  for (const char* tag :
       {"<h1 dir=\"ltr\">English", "<p dir=\"rtl\">مرحبا", "<li dir=\"rtl\">עברית",
        "<li dir=\"ltr\">two", "<blockquote dir=\"rtl\">", "<table dir=\"ltr\">",
        "<th dir=\"ltr\">a", "<th dir=\"rtl\" align=\"center\">ب", "<td align=\"center\">٢",
        "<pre><code>قيمة"})
    EXPECT_NE(page.find(tag), std::string::npos) << tag << " in " << page;
  // The library's own output is left alone.
  EXPECT_EQ(MarkdownRenderer::html(text).find("dir="), std::string::npos);

  std::uint64_t units = 0;
  for (std::uint32_t length : blocks)
    units += length;
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(units, MarkdownRenderer::utf16Length(page));
}

TEST(PageTexts, TextsReachTheScriptAsJSONStrings)
{
  const std::pair<std::string, std::string> cases[] = {
      {"Inhalt", "\"Inhalt\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\nb\tc", "\"a\\nb\\u0009c\""},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "\"line\\u2028para\\u2029\""},
      {"محتويات ⟦x⟧", "\"محتويات ⟦x⟧\""},
      {"</script>", "\"</script>\""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(PageTexts::jsonString(in), out);
  }
  const std::string rtl = PageTexts::script(PageTexts::Direction::RightToLeft);
  EXPECT_TRUE(rtl.starts_with("const ORZA_TEXTS = Object.freeze({")) << rtl;
  EXPECT_NE(rtl.find("\"contents\": \"Contents\""), std::string::npos) << rtl;
  EXPECT_NE(rtl.find("direction: \"rtl\""), std::string::npos) << rtl;
  EXPECT_NE(PageTexts::script(PageTexts::Direction::LeftToRight).find("direction: \"ltr\""),
            std::string::npos);
}

} // namespace
} // namespace orza
