/*
 * Supplies named inputs that strain decoding and Markdown rendering, each paired with a check of
 * the outcome. A case holds a function that makes its bytes and a check that takes the decoded
 * text and the HTML fragment, in that order, and returns an empty string for a pass or a message
 * for a failure. The table is built once, on the first request, but the bytes are made only when a
 * case's function is called, so the largest inputs take no memory until then.
 */
#include "tests/support/Corpus.h"

#include <random>

namespace orza::test {

// The whole size is reserved first, so results of many megabytes grow without being copied again;
// a count of 0 gives an empty string.
std::string repeat(const std::string& unit, std::size_t count)
{
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i)
    out += unit;
  return out;
}

namespace {

bool contains(const std::string& haystack, const std::string& needle)
{
  return haystack.find(needle) != std::string::npos;
}

using Check = std::function<std::string(const std::string&, const std::string&)>;

// The needles are captured by value because the check outlives this call. The first one missing
// ends the check and is named in the message.
Check fragmentHas(std::vector<std::string> needles)
{
  return [needles](const std::string&, const std::string& fragment) -> std::string {
    for (const auto& n : needles)
      if (!contains(fragment, n))
        return "fragment lacks " + n;
    return "";
  };
}

// `wanted` keeps a fragment from passing merely because the content vanished: the unwanted text
// must be gone and these strings must still be there.
Check fragmentLacks(std::vector<std::string> needles, std::vector<std::string> wanted = {})
{
  return [needles, wanted](const std::string&, const std::string& fragment) -> std::string {
    for (const auto& n : needles)
      if (contains(fragment, n))
        return "fragment still has " + n;
    for (const auto& w : wanted)
      if (!contains(fragment, w))
        return "fragment lacks " + w;
    return "";
  };
}

Check textIs(std::string expected)
{
  return [expected](const std::string& text, const std::string&) -> std::string {
    return text == expected ? "" : "decoded text differs";
  };
}

// Accepts whatever comes out, so a case using it asks only that decoding and rendering come to an
// end.
Check anything()
{
  return [](const std::string&, const std::string&) -> std::string { return ""; };
}

// Puts a NUL beside each byte, which is right for ASCII only: "#" becomes 00 23 in big-endian
// order and 23 00 in little-endian.
std::string utf16(const std::string& ascii, bool bigEndian, bool mark)
{
  std::string out;
  if (mark)
    out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    if (bigEndian) {
      out += '\0';
      out += c;
    } else {
      out += c;
      out += '\0';
    }
  }
  return out;
}

// The fixed seed makes every run see the same bytes, so a failure can be repeated.
std::string randomBytes(std::size_t size, unsigned seed)
{
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (auto& c : out)
    c = static_cast<char>(byte(engine));
  return out;
}

std::vector<CorpusCase> makeCorpus()
{
  std::vector<CorpusCase> cases;
  auto add = [&](const char* name, std::function<std::string()> bytes, Check check,
                 bool large = false) {
    cases.push_back({name, std::move(bytes), std::move(check), large});
  };

  add(
      "empty", [] { return std::string(); }, textIs(""));
  add(
      "bom-only", [] { return std::string("\xEF\xBB\xBF"); }, textIs(""));
  add(
      "utf16le-mark", [] { return utf16("# Title\n", false, true); },
      fragmentHas({"<h1 dir=\"ltr\">Title</h1>"}));
  add(
      "utf16be-mark", [] { return utf16("# Title\n", true, true); },
      fragmentHas({"<h1 dir=\"ltr\">Title</h1>"}));
  // Without a mark, ASCII in UTF-16 is valid UTF-8 with a NUL after each letter; NULs show as
  // replacement characters and nothing breaks.
  add(
      "utf16le-no-mark", [] { return utf16("# Title\n", false, false); },
      fragmentHas({"\xEF\xBF\xBD"}));
  add(
      "utf16be-no-mark", [] { return utf16("# Title\n", true, false); },
      fragmentHas({"\xEF\xBF\xBD"}));
  // After the mark come 23 00, a whole "#", and a lone 20, half a unit. The explicit length keeps
  // the NUL, and the expected text is empty rather than "#".
  add(
      "utf16-mark-odd-length", [] { return std::string("\xFF\xFE#\0 ", 5); }, textIs(""));
  add(
      "utf16-unpaired-surrogate",
      [] {
        // The unit D800 opens a surrogate pair, but 0061 follows instead of a low surrogate. The
        // literal is split because "a" is a hex digit and would be read into the escape before it.
        return std::string("\xFF\xFE\x00\xD8"
                           "a\0",
                           6);
      },
      textIs(""));
  // FF FE 00 00 also begins with the UTF-16LE mark, so two readings are possible and neither is
  // demanded.
  add(
      "utf32le-mark", [] { return std::string("\xFF\xFE\0\0#\0\0\0 \0\0\0T\0\0\0", 16); },
      anything());
  // E9 followed by a space is not valid UTF-8, so the accents come out right only if another
  // encoding is chosen.
  add(
      "latin1",
      [] {
        return std::string("# Caf\xE9 cr\xE8me br\xFBl\xE9"
                           "e\n\nD\xE9j\xE0 vu, na\xEFve fa\xE7"
                           "ade.\n");
      },
      fragmentHas({"Caf\xC3\xA9", "cr\xC3\xA8me"}));
  // 80, 93 and 94 are control codes in ISO 8859-1, so the euro sign and curly quotes tell the two
  // encodings apart.
  add(
      "windows-1252",
      [] { return std::string("\x93Quoted\x94 text \x96 with a dash and \x80 50 in caf\xE9s.\n"); },
      fragmentHas({"\xE2\x80\x9C"
                   "Quoted\xE2\x80\x9D",
                   "\xE2\x82\xAC"}));
  add(
      "shift-jis",
      [] {
        // "日本語のテキストです。" repeated, so the detector has enough to go on.
        return repeat("\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5\x82"
                      "\xB7\x81\x42\n",
                      20);
      },
      fragmentHas({"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}));
  // C3 and F0 each need a continuation byte, and 28 is a plain "(". Finding "end" shows that text
  // after the damage survives.
  add(
      "broken-utf8", [] { return std::string("# ok\n\nbad \xC3\x28 here \xF0\x28\x8C\x28 end\n"); },
      fragmentHas({"<h1 dir=\"ltr\">ok</h1>", "end"}));
  add(
      "nul-bytes", [] { return std::string("a\0b\0c\n", 6); },
      fragmentHas({"a\xEF\xBF\xBD"
                   "b"}));
  add(
      "binary", [] { return randomBytes(256 * 1024, 7); }, anything());
  add(
      "huge-50mb", [] { return denseDocument(50u << 20); },
      fragmentHas({"<h2 dir=\"ltr\">Section</h2>"}), true);
  add(
      "table-20000-rows",
      [] { return "| a | b | c |\n|---|---|---|\n" + repeat("| 1 | two | *three* |\n", 20000); },
      fragmentHas({"<tbody>", "<em>three</em>"}));
  add(
      "nested-blockquotes-10000", [] { return repeat("> ", 10000) + "deep\n"; },
      fragmentHas({"deep"}));
  add(
      "nested-lists-10000", [] { return repeat("- ", 10000) + "item\n"; },
      fragmentHas({"<li dir=\"ltr\">"}));
  add(
      "footnotes-100000",
      [] {
        // All references come before any definition, and the blank line ends the one long
        // paragraph they form.
        std::string s;
        for (int i = 0; i < 100000; ++i)
          s += "Text[^" + std::to_string(i) + "]\n";
        s += "\n";
        for (int i = 0; i < 100000; ++i)
          s += "[^" + std::to_string(i) + "]: note " + std::to_string(i) + "\n";
        return s;
      },
      fragmentHas({"class=\"footnotes\""}), true);
  add(
      "nested-emphasis", [] { return repeat("*a **b ", 20000) + repeat("** a*", 20000) + "\n"; },
      anything());
  // CommonMark allows no link inside a link, so the outer brackets cannot all become links.
  add(
      "nested-brackets", [] { return repeat("[", 50000) + "x" + repeat("](y)", 50000) + "\n"; },
      anything());
  // 2u << 20 is 2,097,152 copies of five bytes, 10,485,760 bytes on a single line.
  add(
      "long-line-10mb", [] { return repeat("word ", 2u << 20) + "\n"; },
      fragmentHas({"<p dir=\"ltr\">word"}), true);
  add(
      "front-matter-without-end", [] { return "---\ntitle: x\n" + repeat("key: value\n", 1000); },
      fragmentLacks({"class=\"frontmatter\""}));
  add(
      "filtered-tags",
      [] {
        // The `<plaintext>` comes last because HTML gives it no end: a browser would take
        // everything after it as text.
        return std::string(
            "<script>alert(1)</script>\n\n<style>body{}</style>\n\n<iframe src=x></iframe>\n\n"
            "<title>t</title>\n\n<textarea>t</textarea>\n\n<xmp>x</xmp>\n\n"
            "<noembed>n</noembed>\n\n<noframes>n</noframes>\n\n<plaintext>p\n");
      },
      fragmentLacks({"<script", "<style", "<iframe", "<title", "<textarea", "<xmp", "<noembed",
                     "<noframes", "<plaintext"},
                    {"&lt;script", "&lt;iframe"}));
  add(
      "event-handlers-and-urls",
      [] {
        return std::string(
            "<img src=x onerror=\"document.title='pwned'\">\n\n"
            "[js](javascript:document.title='pwned') [data](data:text/html,<b>x</b>) "
            "[file](file:///etc/passwd)\n\n<a href=\"javascript:void(0)\" "
            "onclick=\"document.title='pwned'\">click</a>\n");
      },
      anything());
  add(
      "svg-with-script",
      [] {
        return std::string(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"document.title='pwned'\">"
            "<script>document.title='pwned'</script><circle r=\"4\"/></svg>\n");
      },
      fragmentLacks({"<script>"}));
  return cases;
}

} // namespace

std::string denseDocument(std::size_t targetBytes)
{
  const std::string section = "## Section\n\nSome *prose* with a [link](https://example.org) and "
                              "`code`.\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                              "```cpp\nint main() { return 0; }\n```\n\n";
  // The division rounds down and one section is added, so the result always exceeds the target, by
  // one section at most; a target of 0 gives one section.
  return repeat(section, targetBytes / section.size() + 1);
}

const std::vector<CorpusCase>& corpus()
{
  static const std::vector<CorpusCase> cases = makeCorpus();
  return cases;
}

} // namespace orza::test
