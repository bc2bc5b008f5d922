// GitHub's emoji shortcodes: the compiled-in table, and where a shortcode becomes its emoji.

#include "Render/EmojiExtension.h"
#include "Render/EmojiTable.h"
#include "Render/MarkdownRenderer.h"

#include <gtest/gtest.h>

#include <string>

using orza::MarkdownRenderer::html;

namespace {

// One row of the two conversion tests below: a label for the trace, the Markdown given, and the
// whole HTML expected back.
struct Case {
  const char* name;
  std::string markdown;
  std::string html;
};

// The lookup searches the table by halves, so every name it holds must find its own emoji.
TEST(Emoji, TheTableFindsEveryNameItHolds)
{
  using orza::EmojiExtension::emojiFor;
  // Guards the loop below, which would pass without checking anything if the table were empty.
  ASSERT_GT(orza::EmojiTable::kShortcodeCount, 1800u);
  for (size_t i = 0; i < orza::EmojiTable::kShortcodeCount; ++i) {
    const auto& shortcode = orza::EmojiTable::kShortcodes[i];
    // A search by halves finds a name only if the table is in the order the search expects, so a
    // misplaced entry fails here under its own name. Two entries sharing a name but not an emoji
    // would fail too.
    ASSERT_EQ(emojiFor(shortcode.name), shortcode.emoji) << shortcode.name;
  }
  EXPECT_EQ(emojiFor("smile"), "\U0001F604");
  // Two names may share one emoji: "+1" and "thumbsup" both give U+1F44D.
  EXPECT_EQ(emojiFor("+1"), "\U0001F44D");
  EXPECT_EQ(emojiFor("thumbsup"), "\U0001F44D");
  // The emoji may be more than one code point; here the variation selector U+FE0F must come along.
  EXPECT_EQ(emojiFor("copyright"), "\u00A9\uFE0F");
  // The match is exact: a capital, an empty name or a trailing space finds nothing, and that is
  // reported as an empty string.
  EXPECT_EQ(emojiFor("Smile"), "");
  EXPECT_EQ(emojiFor(""), "");
  EXPECT_EQ(emojiFor("smile "), "");
}

TEST(Emoji, AShortcodeBecomesItsEmojiInText)
{
  // A colon that closes no known name can still open the next one. In ":nope:smile:" the name
  // "nope" is unknown, so its second colon starts ":smile:" and the result is ":nope" followed by
  // the emoji.
  const Case cases[] = {
      {"a shortcode", "Hi :smile:", "<p>Hi \U0001F604</p>\n"},
      {"two in a row", ":smile::smile:", "<p>\U0001F604\U0001F604</p>\n"},
      {"signs and dashes", ":+1: :-1: :t-rex:", "<p>\U0001F44D \U0001F44E \U0001F996</p>\n"},
      {"digits and underscores", ":100: :1st_place_medal:", "<p>\U0001F4AF \U0001F947</p>\n"},
      {"a variation selector", ":copyright:", "<p>\u00A9\uFE0F</p>\n"},
      {"inside a word", "a:smile:b", "<p>a\U0001F604b</p>\n"},
      {"after a stray colon", "::smile:", "<p>:\U0001F604</p>\n"},
      {"after an unknown name", ":nope:smile:", "<p>:nope\U0001F604</p>\n"},
      {"in emphasis", "_:smile:_ **:tada:**",
       "<p><em>\U0001F604</em> <strong>\U0001F389</strong></p>\n"},
      {"underscores of the name are no emphasis", ":smile_cat: _a_",
       "<p>\U0001F638 <em>a</em></p>\n"},
      {"in a heading", "# :tada: Done", "<h1>\U0001F389 Done</h1>\n"},
      {"in link text", "[:smile:](u)", "<p><a href=\"u\">\U0001F604</a></p>\n"},
      {"in a table cell", "| :smile: |\n|---|",
       "<table>\n<thead>\n<tr>\n<th>\U0001F604</th>\n</tr>\n</thead>\n</table>\n"},
      {"in a list item", "- [x] :smile:",
       "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> \U0001F604</li>\n</ul>\n"},
      {"before a URL", ":smile:https://x.y",
       "<p>\U0001F604<a href=\"https://x.y\">https://x.y</a></p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole output is compared, so a lost colon or changed markup around the emoji fails as
    // well.
    EXPECT_EQ(html(c.markdown), c.html);
  }
}

TEST(Emoji, ShortcodesStayAsWrittenWhereTheyAreNoText)
{
  // The rows fail to convert for different reasons: no such name, a missing closing colon, or a
  // place that is not running text, such as code, URLs, raw HTML and attributes. In the last row
  // Markdown consumes the backslash and the escaped colon no longer opens a shortcode.
  const Case cases[] = {
      {"an unknown name", ":nope: :smile", "<p>:nope: :smile</p>\n"},
      {"capitals", ":SMILE: :Smile:", "<p>:SMILE: :Smile:</p>\n"},
      {"a blank in the name", ":smi le:", "<p>:smi le:</p>\n"},
      {"a code span", "`:smile:`", "<p><code>:smile:</code></p>\n"},
      {"a code block", "```\n:smile:\n```", "<pre><code>:smile:\n</code></pre>\n"},
      {"an indented code block", "    :smile:", "<pre><code>:smile:\n</code></pre>\n"},
      {"a link destination and title", "[a](http://x/:smile: \":smile:\")",
       "<p><a href=\"http://x/:smile:\" title=\":smile:\">a</a></p>\n"},
      {"a reference definition",
       "[a]\n\n[a]: http://x/:smile:", "<p><a href=\"http://x/:smile:\">a</a></p>\n"},
      {"an autolink", "<http://x/:smile:>",
       "<p><a href=\"http://x/:smile:\">http://x/:smile:</a></p>\n"},
      {"a bare URL", "https://x.y/:smile:/z",
       "<p><a href=\"https://x.y/:smile:/z\">https://x.y/:smile:/z</a></p>\n"},
      {"a bare www address", "www.x.y/:smile:/z",
       "<p><a href=\"http://www.x.y/:smile:/z\">www.x.y/:smile:/z</a></p>\n"},
      {"raw HTML", "a <span title=\":smile:\">", "<p>a <span title=\":smile:\"></p>\n"},
      {"an HTML block", "<div>\n:smile:\n</div>", "<div>\n:smile:\n</div>\n"},
      {"an image's description", "![:smile:](i.png)",
       "<p><img src=\"i.png\" alt=\":smile:\" /></p>\n"},
      {"an escaped colon", "\\:smile:", "<p>:smile:</p>\n"},
  };
  // The trace names the failing row, and EXPECT_EQ lets the remaining rows still run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html(c.markdown), c.html);
  }
}

} // namespace
