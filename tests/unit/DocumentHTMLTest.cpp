#include "Render/DocumentHTML.h"

#include "Render/MarkdownRenderer.h"
#include "Support/DocumentLimit.h"
#include "tests/support/Corpus.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using orza::DocumentHTML::escape;
using orza::DocumentHTML::make;
using orza::DocumentHTML::splitFrontMatter;

namespace {

const std::string kPrefix = "<details class=\"frontmatter\"><summary>Front matter</summary><pre>";
const std::string kSuffix = "</pre></details>";

struct SplitCase {
  const char* name;
  std::string text;
  std::optional<std::string> frontMatter; // nullopt: the text has none and is the body
  std::string body;
};

TEST(DocumentHTML, SplitsLeadingFrontMatter)
{
  const SplitCase cases[] = {
      {"key and value", "---\ntitle: A\n---\n# H\n", "title: A", "# H\n"},
      {"empty block", "---\n---\nbody", "", "body"},
      {"dots close", "---\na: 1\n...\nbody", "a: 1", "body"},
      {"closing line with blanks around", "---\na: 1\n \t--- \t\nbody", "a: 1", "body"},
      {"closing line with Zs blanks", "---\na: 1\n\xE2\x80\x83---\xC2\xA0\xE3\x80\x80\nbody",
       "a: 1", "body"},
      {"closing line ends the text", "---\na: 1\n---", "a: 1", ""},
      {"CR LF throughout", "---\r\na: 1\r\nb: 2\r\n---\r\n# H\r\n", "a: 1\r\nb: 2", "# H\r\n"},
      {"CR after trailing blanks stays", "---\na: 1\n---  \r\nb\n", std::nullopt, ""},
      {"blank lines at the ends trimmed, inner kept", "---\n\n\na: 1\n\nb: 2\n\n---\nx",
       "a: 1\n\nb: 2", "x"},
      {"U+2028 and U+0085 trimmed",
       "---\n\xE2\x80\xA8"
       "a\xC2\x85\n---\nx",
       "a", "x"},
      {"body is not trimmed", "---\na\n---\n\n\n  x  \n", "a", "\n\n  x  \n"},
      {"first closing line wins", "---\na\n---\nb\n---\nc", "a", "b\n---\nc"},
      {"opening line with trailing space", "--- \na\n---\n", std::nullopt, ""},
      {"four hyphens", "----\na\n---\n", std::nullopt, ""},
      {"leading U+FEFF", "\xEF\xBB\xBF---\na\n---\n", std::nullopt, ""},
      {"leading blank line", "\n---\na\n---\n", std::nullopt, ""},
      {"no closing line", "---\na: 1\nb: 2\n", std::nullopt, ""},
      {"only the opening line", "---\n", std::nullopt, ""},
      {"opening line without LF", "---", std::nullopt, ""},
      {"opening CR without LF", "---\r", std::nullopt, ""},
      {"empty text", "", std::nullopt, ""},
      {"closing text needs the whole line", "---\na\n--- x\n", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto split = splitFrontMatter(c.text);
    EXPECT_EQ(split.frontMatter, c.frontMatter);
    EXPECT_EQ(split.body, c.frontMatter ? c.body : c.text);
  }
}

// The closing line must begin fewer than 64,000 extended grapheme clusters after the opening
// line. The filler is made of clusters that are several bytes and code points long (e plus a
// combining acute, a CR LF pair), so counting bytes or code points gives the wrong answer.
TEST(DocumentHTML, WindowCountsGraphemeClusters)
{
  auto textWithClustersBeforeClosing = [](int clusters) {
    std::string filler;
    int count = 0;
    while (count < clusters) {
      const int lineClusters = std::min(99, clusters - count - 1); // the CR LF is one more
      for (int i = 0; i < lineClusters; ++i)
        filler += "e\xCC\x81";
      filler += "\r\n";
      count += lineClusters + 1;
    }
    return "---\r\n" + filler + "---\r\nbody";
  };
  struct Case {
    int clusters;
    bool present;
  };
  for (const Case c : {Case{1, true}, Case{63999, true}, Case{64000, false}, Case{64001, false},
                       Case{200000, false}}) {
    SCOPED_TRACE(c.clusters);
    auto split = splitFrontMatter(textWithClustersBeforeClosing(c.clusters));
    EXPECT_EQ(split.frontMatter.has_value(), c.present);
    if (c.present) {
      EXPECT_EQ(split.body, "body");
    }
  }
}

TEST(DocumentHTML, EscapesMarkupCharactersOnly)
{
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain 'text'\r\n", "plain 'text'\r\n"},
      {"a < b && c > \"d\"", "a &lt; b &amp;&amp; c &gt; &quot;d&quot;"},
      {"&amp;", "&amp;amp;"},
      {"<<>>", "&lt;&lt;&gt;&gt;"},
      {"  é\xE2\x80\x83 ", "  é\xE2\x80\x83 "},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(escape(in), out);
  }
}

TEST(DocumentHTML, MakesTheBlockThenTheBody)
{
  const std::pair<std::string, std::string> cases[] = {
      {"---\ntitle: A\n---\n# H\n", kPrefix + "title: A" + kSuffix + "<h1 dir=\"ltr\">H</h1>\n"},
      {"---\n---\n", kPrefix + kSuffix},
      {"---\na: <b> & \"q\" 'x'\n---", kPrefix + "a: &lt;b&gt; &amp; &quot;q&quot; 'x'" + kSuffix},
      {"---\n# not front matter\n", "<hr />\n<h1 dir=\"ltr\">not front matter</h1>\n"},
      {"# Just a heading", "<h1 dir=\"ltr\">Just a heading</h1>\n"},
      {"", ""},
  };
  for (const auto& [text, fragment] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(make(text), fragment);
  }
}

} // namespace

// However long the text, up to what the converter takes, the page gets all of it: every block,
// the last one included. (Beyond 4 MiB the page once got the start and a note instead.)
TEST(DocumentHTML, APageGetsTheWholeTextHoweverLong)
{
  using orza::DocumentHTML::makeForPage;
  std::string text;
  int paragraphs = 0;
  while (text.size() < (5u << 20))
    text += "Paragraph " + std::to_string(paragraphs++) + " with some words in it.\n\n";
  text += "The last paragraph.\n";
  std::vector<std::uint32_t> blocks;
  const std::string fragment = makeForPage(text, &blocks);
  EXPECT_EQ(fragment, make(text));
  EXPECT_EQ(blocks.size(), static_cast<size_t>(paragraphs) + 1);
  const std::string last = "<p dir=\"ltr\">The last paragraph.</p>\n";
  ASSERT_GE(fragment.size(), last.size());
  EXPECT_EQ(fragment.substr(fragment.size() - last.size()), last);
}

// What a window shows, and orza-render says, in place of a document it does not show: the
// file's name, its size and the limit, in a page of that one paragraph, escaped.
TEST(DocumentHTML, NoticesNameTheFileTheirSizeAndTheLimit)
{
  using namespace orza::DocumentHTML;
  const struct {
    const char* name;
    std::string message;
    std::vector<std::string> has;
  } cases[] = {
      {"100 GiB",
       tooLargeMessage("huge.md", std::uint64_t(100) << 30),
       {"“huge.md”", "100.0", "GiB", "128.0", "MiB"}},
      {"just past the limit",
       tooLargeMessage("edge.md", orza::kMaxDocumentBytes + 1),
       {"“edge.md”", "134217729", "134217728"}},
      {"no memory", noMemoryMessage("big.md"), {"“big.md”", "memory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& part : c.has)
      EXPECT_NE(c.message.find(part), std::string::npos) << c.message;
    EXPECT_EQ(c.message.find('\n'), std::string::npos) << "one line";
  }
  EXPECT_EQ(noticeFragment("a <b> & “c”"), "<p><strong>a &lt;b&gt; &amp; “c”</strong></p>\n");
}

namespace orza {
namespace {

using DocumentHTML::makeForPage;

// The page compares a re-rendered fragment block by block. Cut into blocks, the fragment must
// be the page's one form of the text, with lengths in the page's UTF-16 units; footnotes come
// one section each, which the page joins.
TEST(DocumentHTML, FragmentsOfBlocksThatStandAloneComeWithTheirLengths)
{
  const std::string prose =
      "# Title\n\nSome *text* with `code`, ~~struck~~ and www.example.com.\n\n"
      "- tight\n- list\n\n1. loose\n\n2. list\n\n> quote\n> more\n\n"
      "```cpp\nint x = 1; // caf\u00e9 \U0001F600\n```\n\n"
      "| a | b |\n|---|:-:|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n---\n\n"
      "Text with \u00e9 and \U0001F600 emoji.\n";
  const struct {
    const char* name;
    std::string text;
    bool cut; // whether it comes in blocks
  } cases[] = {
      {"every kind of block", prose, true},
      {"front matter first", "---\ntitle: x\n---\n" + prose, true},
      {"an empty text", "", true},
      {"raw HTML as a block", prose + "\n<div>\n\nafter\n\n</div>\n", false},
      {"raw HTML inline", "one <b>two\n\nthree</b>\n", false},
      {"a comment", "<!-- note -->\n\ntext\n", false},
      {"footnotes", "text[^1] and[^2]\n\n[^1]: the note\n[^2]: another\n", true},
      {"a big generated text", test::denseDocument(200 * 1024), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> blocks{99}; // whatever was there goes
    const std::string fragment = makeForPage(c.text, &blocks);
    EXPECT_EQ(fragment, makeForPage(c.text));
    if (!c.cut) {
      EXPECT_TRUE(blocks.empty());
      continue;
    }
    // Each block is one element and its line break; the lengths add up to the whole.
    std::uint64_t units = 0;
    for (std::uint32_t length : blocks)
      units += length;
    glong expected = 0;
    g_free(g_utf8_to_utf16(fragment.c_str(), static_cast<glong>(fragment.size()), nullptr,
                           &expected, nullptr));
    EXPECT_EQ(units, static_cast<std::uint64_t>(expected));
    EXPECT_EQ(c.text.empty(), blocks.empty());
  }
}

} // namespace
} // namespace orza
