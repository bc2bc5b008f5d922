/*
 * Converts texts both through IncrementalFragment and whole, and requires the two to give the same
 * HTML and the same blocks. A converter is handed successive texts of a document, each with a
 * number, and each result is kept so that the next result's change can be checked against it.
 * expectSameAsWhole does both comparisons, while the tests say which edits must come with a change
 * and which must not. Further tests cover the start of a long text and a call that arrives late.
 */
#include "Render/IncrementalFragment.h"
#include "Render/DocumentHTML.h"
#include "bench/DocumentGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

using orza::IncrementalFragment;

namespace {

std::shared_ptr<const std::string> shared(std::string text)
{
  return std::make_shared<const std::string>(std::move(text));
}

// What the page would get from converting `text` whole.
struct Whole {
  std::string html;
  std::vector<std::uint32_t> blocks;
};

Whole whole(const std::string& text)
{
  Whole w;
  w.html = orza::DocumentHTML::makeForPage(text, &w.blocks);
  return w;
}

// Checks that `result` is the whole conversion of `text`, and that a change, where there is
// one, turns the fragment before (`before`) into it.
void expectSameAsWhole(const IncrementalFragment::Result& result, const std::string& text,
                       const IncrementalFragment::Result& before, const std::string& label)
{
  const Whole expected = whole(text);
  ASSERT_EQ(*result.html, expected.html) << label;
  ASSERT_EQ(result.blocks, expected.blocks) << label;
  // Without a change there is nothing to hold against `before`, which is why a first result may be
  // passed as its own `before`.
  if (!result.change)
    return;
  const orza::FragmentChange& c = *result.change;
  ASSERT_EQ(c.basis, before.version) << label;
  // Bounds the indices used below: the first `head` blocks are kept, the next `drop` give way to
  // `count` new ones, and the rest are kept.
  ASSERT_LE(c.head + c.drop, before.blocks.size()) << label;
  ASSERT_EQ(result.blocks.size(), before.blocks.size() - c.drop + c.count) << label;
  for (std::uint32_t i = 0; i < c.head; ++i)
    ASSERT_EQ(result.blocks[i], before.blocks[i]) << label;
  // Blocks after the replaced ones keep their values and only move by count - drop. With head 10,
  // drop 1 and count 2, the old block 11 must be found at 12. As i starts at head + drop, i - drop
  // cannot wrap below zero.
  for (size_t i = c.head + c.drop; i < before.blocks.size(); ++i)
    ASSERT_EQ(result.blocks[i - c.drop + c.count], before.blocks[i]) << label;
  ASSERT_LE(c.from, c.to) << label;
  ASSERT_LE(c.to, result.html->size()) << label;
  ASSERT_EQ(result.html->compare(0, c.from, *before.html, 0, c.from), 0) << label;
  // The old and new middles may differ in length, so the unchanged end is measured from the back:
  // the last size - to bytes of both fragments must agree.
  const size_t tail = result.html->size() - c.to;
  ASSERT_EQ(result.html->compare(c.to, tail, *before.html, before.html->size() - tail, tail), 0)
      << label;
}

// For the same word a shorter run is a prefix of a longer one, so body.substr(paragraphs(13,
// "rivers").size()) starts exactly at paragraph 13. The cases below cut and splice the body this
// way.
std::string paragraphs(int count, const std::string& word)
{
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "Paragraph " + std::to_string(i) + " about " + word + ".\n\n";
  return text;
}

TEST(IncrementalFragment, ConvertsAChangeAloneWhereItConvertsTheSameAndWholeOtherwise)
{
  const std::string body = paragraphs(30, "rivers");
  // The definitions stand at the very end, far from the references. The last one closes with a
  // quoted title, so the case that swaps the final line feed for "x\n" puts a letter after the
  // closing quote, which spoils that definition.
  const std::string withLinks = body + "See [the map][map] and [atlas].\n\n" + paragraphs(5, "x") +
                                "[map]: https://example.org/map\n[atlas]: /atlas \"Atlas\"\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    bool alone; // converted by the changed part
  };
  // `alone` is false, for instance, where an edit has effects beyond its own lines, as an unclosed
  // fence, a new footnote reference or a changed definition has. Handing in the same text again
  // still has to give a change.
  const Case cases[] = {
      {"a word in a middle paragraph", body,
       paragraphs(12, "rivers") + "Paragraph 12 about lakes.\n\n" +
           body.substr(paragraphs(13, "rivers").size()),
       true},
      {"a paragraph added at the end", body, body + "The end.\n", true},
      {"a heading put between paragraphs", body,
       paragraphs(10, "rivers") + "# Heading\n\n" + body.substr(paragraphs(10, "rivers").size()),
       true},
      {"a paragraph removed", body,
       paragraphs(10, "rivers") + body.substr(paragraphs(11, "rivers").size()), true},
      {"a fence opened and never closed turns the rest into code", body,
       paragraphs(10, "rivers") + "```\n" + body.substr(paragraphs(10, "rivers").size()), false},
      {"a paragraph that becomes an item joins the list before it", "- one\n- two\n\n" + body,
       "- one\n- two\n\n- " + body, true},
      {"a setext underline under a paragraph", body,
       paragraphs(8, "rivers") + "Paragraph 8 about rivers.\n===\n\n" +
           body.substr(paragraphs(9, "rivers").size()),
       true},
      {"a link whose definition is far below", withLinks,
       "Now [the map][map] and [atlas]!\n\n" + withLinks, true},
      {"a changed definition", withLinks, withLinks.substr(0, withLinks.size() - 1) + "x\n", false},
      {"a paragraph of a document with footnotes, after the last note",
       "Text[^1].\n\n[^1]: Note.\n\n" + body, "Text[^1].\n\n[^1]: Note.\n\n" + body + "More.\n",
       true},
      {"a paragraph just before a note", "Text[^1].\n\n" + body + "[^1]: Note.\n",
       "Text[^1].\n\n" + body + "More.\n\n[^1]: Note.\n", true},
      {"a footnote reference added", "Text[^1].\n\n" + body + "[^1]: Note.\n",
       "Text[^1].\n\n" + body + "More[^1].\n\n[^1]: Note.\n", false},
      {"a note changed", "Text[^1].\n\n" + body + "[^1]: Note.\n",
       "Text[^1].\n\n" + body + "[^1]: Other note.\n", false},
      {"the front matter", "---\ntitle: A\n---\n" + body, "---\ntitle: B\n---\n" + body, false},
      {"the body after front matter", "---\ntitle: A\n---\n" + body,
       "---\ntitle: A\n---\n" + body + "After.\n", true},
      {"a document with raw HTML", "<div>\n\n" + body, "<div>\n\n" + body + "x\n", false},
      {"indented code that goes on after blank lines", "    code\n\n\n    more\n\n" + body,
       "    code\n\n\n    more\n\n    again\n\n" + body, true},
      {"lines ending in CR LF", "# A\r\n\r\none\r\n\r\ntwo\r\n\r\nthree\r\n",
       "# A\r\n\r\none\r\n\r\n2\r\n\r\nthree\r\n", true},
      {"the same text again", body, body, true},
      {"a changed line that begins with a byte order mark", body + "\xEF\xBB\xBFy\n",
       body + "\xEF\xBB\xBFz\n", false},
      // The footnote's paragraph, with a line that may define a link, goes before the part as
      // its definitions; the code after it must not become the footnote's.
      {"a change below a link whose text begins a line and goes on to the next",
       "[the quick\nbrown fox](/fox) ran.\n\n" + body,
       "[the quick\nbrown fox](/fox) ran.\n\n" + body + "More.\n", true},
      {"a link before the change whose definition's label takes two lines",
       "[the\nmap]: /map\n\n" + body + "[the map]",
       "[the\nmap]: /map\n\n" + body + "[the map]\n\nMore.\n", true},
      {"code after a footnote no reference names", "[^1]:.\n[]:\n \n\t2",
       "[^1]:.\n[]:\n \n\t2\n\nA paragraph added.\n", false},
  };
  for (const Case& c : cases) {
    // A new converter for each case, so the first call has no earlier text to compare with and
    // must give no change.
    IncrementalFragment fragments;
    const auto before = fragments.make(shared(c.before), 1);
    expectSameAsWhole(before, c.before, before, std::string(c.name) + " (before)");
    EXPECT_FALSE(before.change) << c.name;
    const auto after = fragments.make(shared(c.after), 2);
    expectSameAsWhole(after, c.after, before, c.name);
    EXPECT_EQ(after.change.has_value(), c.alone) << c.name;
    EXPECT_GT(after.version, before.version) << c.name;
  }
}

// Edits of every kind at random places, each checked against the whole conversion: a change
// converted alone must never come out different.
TEST(IncrementalFragment, RandomEditsAlwaysComeOutAsTheWholeConversion)
{
  // The order of the entries matters: the three empty ones make a blank line more likely, 3 in 36
  // for each draw, and the starting document draws from entries 3 to 8 by index.
  const std::vector<std::string> lines = {
      "",
      "",
      "",
      "Some *text* with `code` and a [link](/x).",
      "# Title",
      "## Section",
      "- item",
      "  continued item",
      "1. first",
      "2) second",
      "> quoted",
      "> [!NOTE]",
      "```",
      "```python",
      "~~~",
      "    indented code",
      "| a | b |",
      "|---|---|",
      "| 1 | 2 |",
      "[ref]: /target",
      "A [ref] and [other][ref].",
      "$$",
      "x^2 $y$ :tada:",
      "===",
      "---",
      "***",
      "- [ ] task",
      "<!-- comment -->",
      "Term",
      "  * nested",
      "\t tabbed",
      "[^n]",
      "[^n]: a note",
      "    indented note text",
      "See[^m].",
      "[^m]: another",
  };
  // The seed is fixed so that the same build repeats the same edits, and the edit number in a
  // failure's label leads back to the same text.
  std::mt19937 random(20261219);
  // Gives an index from 0 to n - 1. n must not be 0, as n - 1 would wrap round; `doc` keeps to
  // this because lines are removed only while it has more than 10.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  std::vector<std::string> doc;
  for (int i = 0; i < 240; ++i)
    doc.push_back(i % 3 == 2 ? "" : lines[3 + pick(6)]);
  auto join = [&] {
    std::string text;
    for (const std::string& line : doc)
      text += line + "\n";
    return text;
  };
  IncrementalFragment fragments;
  std::string text = join();
  auto before = fragments.make(shared(text), 1);
  int alone = 0;
  for (int edit = 0; edit < 1500; ++edit) {
    const size_t at = pick(doc.size());
    switch (pick(3)) {
    case 0:
      doc.insert(doc.begin() + std::ptrdiff_t(at), lines[pick(lines.size())]);
      break;
    case 1:
      if (doc.size() > 10)
        doc.erase(doc.begin() + std::ptrdiff_t(at));
      break;
    default:
      doc[at] = lines[pick(lines.size())];
      break;
    }
    // Every few edits the document goes back to plain paragraphs, so that most changes can be
    // converted alone again.
    if (edit % 50 == 49)
      for (std::string& line : doc)
        if (line.find('`') == 0 || line == "~~~" || line.find('[') == 0 || line == "$$" ||
            line.find('<') == 0 || line.find("[^") != std::string::npos)
          line = "plain";
    text = join();
    auto after = fragments.make(shared(text), edit + 2);
    expectSameAsWhole(after, text, before, "edit " + std::to_string(edit));
    // A failed ASSERT in expectSameAsWhole returns only from there; without this the loop would go
    // on comparing with a result already known to be wrong.
    if (::testing::Test::HasFatalFailure())
      return;
    alone += after.change.has_value();
    before = after;
  }
  // Whole conversions pass expectSameAsWhole without the checks of a change, so this makes sure
  // that at least 501 of the 1500 edits went through them.
  EXPECT_GT(alone, 500) << "edits converted by their changed part";
}

// A long manual with code, tables, task lists and footnotes, as saved by an editor: a word
// changed in the middle, then a paragraph added at the end, each converted alone.
TEST(IncrementalFragment, EditsOfALongManualConvertAlone)
{
  const std::string manual = orza::bench::DocumentGenerator(7).document(1 << 20);
  // A paragraph of prose from the middle on, without links or footnotes.
  size_t middle = manual.find("\n\n", manual.size() / 2) + 2;
  for (;;) {
    const size_t end = manual.find("\n\n", middle);
    const std::string paragraph = manual.substr(middle, end - middle);
    // isalpha needs a value in the range of unsigned char, hence the cast. Where blank lines
    // follow each other the paragraph is empty; paragraph[0] is then the null character, and the
    // paragraph is passed over.
    if (std::isalpha(static_cast<unsigned char>(paragraph[0])) &&
        paragraph.find_first_of("[|`") == std::string::npos)
      break;
    middle = end + 2;
  }
  const size_t space = manual.find(' ', middle);
  const std::string edited = manual.substr(0, space) + " inserted" + manual.substr(space);
  const std::string texts[] = {manual, edited, edited + "\nA closing paragraph.\n"};
  IncrementalFragment fragments;
  IncrementalFragment::Result before = fragments.make(shared(texts[0]), 1);
  for (int i = 1; i < 3; ++i) {
    const auto after = fragments.make(shared(texts[i]), i + 1);
    expectSameAsWhole(after, texts[i], before, "text " + std::to_string(i));
    ASSERT_TRUE(after.change) << i;
    // A correct fragment alone would not show that little was replaced: at most three old blocks
    // may give way to new ones.
    EXPECT_LE(after.change->drop, 3u) << i;
    before = after;
  }
}

// The start of a long text, shown while the rest converts, is the beginning of the whole
// fragment, with its links and footnote references resolved from far below.
TEST(IncrementalFragment, TheStartOfALongTextIsTheBeginningOfItsWholeFragment)
{
  const std::string manual = orza::bench::DocumentGenerator(7).document(1 << 20);
  // The second text has front matter and, in its first paragraph, a link and a footnote reference
  // whose definitions are its last two lines.
  const std::string texts[] = {
      manual,
      "---\ntitle: Manual\n---\nSee [the map][map] and the note[^far].\n\n" + manual +
          "\n[map]: /map\n[^far]: Far below.\n",
  };
  for (const std::string& text : texts) {
    const auto start = IncrementalFragment::start(text, 64 << 10);
    ASSERT_TRUE(start);
    const Whole all = whole(text);
    EXPECT_GT(start->blocks.size(), 10u);
    EXPECT_LT(start->html.size(), all.html.size() / 4);
    EXPECT_EQ(all.html.compare(0, start->html.size(), start->html), 0);
    ASSERT_LE(start->blocks.size(), all.blocks.size());
    EXPECT_TRUE(std::equal(start->blocks.begin(), start->blocks.end(), all.blocks.begin()));
    // The whole fragment's length, guessed from the start, is near enough to size a page by:
    // within a quarter (the manual's first pages carry less markup for each byte than the
    // rest), where the text's length alone is half the fragment's.
    double units = 0;
    // Each entry of `blocks` is counted here as a length, so their sum is what the estimate is
    // held against.
    for (std::uint32_t block : all.blocks)
      units += block;
    EXPECT_NEAR(static_cast<double>(IncrementalFragment::estimatedUnits(*start, text.size())),
                units, 0.25 * units);
  }
  EXPECT_FALSE(IncrementalFragment::start(paragraphs(100, "short"), 64 << 10));
}

TEST(IncrementalFragment, AnOlderCallConvertsWholeAndLeavesTheNewerTextToCompareWith)
{
  // Each text extends the one before. "C.\n" follows "B.\n" without a blank line, so in `c` it
  // goes on the paragraph of B instead of starting its own.
  const std::string a = paragraphs(20, "a");
  const std::string b = a + "B.\n";
  const std::string c = b + "C.\n";
  IncrementalFragment fragments;
  const auto first = fragments.make(shared(a), 1);
  const auto newer = fragments.make(shared(b), 3);
  ASSERT_TRUE(newer.change);
  // Number 2 comes after number 3 was handled, so this call is out of date: its result is right
  // for its text but must not become the basis of a later change.
  const auto older = fragments.make(shared(c), 2);
  EXPECT_FALSE(older.change);
  EXPECT_EQ(*older.html, whole(c).html);
  const auto next = fragments.make(shared(c), 4);
  ASSERT_TRUE(next.change);
  EXPECT_EQ(next.change->basis, newer.version);
  EXPECT_EQ(*next.html, whole(c).html);
}

} // namespace
