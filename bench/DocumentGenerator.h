/*
 * Builds Markdown text of a requested size out of pseudo-random choices. The public method writes
 * front matter, then adds sections until the text is long enough; a section is a heading followed
 * by several blocks, whose writers append to the same string. The random choices all draw from one
 * sequence, so the order of the calls is part of the output: one draw added or moved changes what
 * follows it. Footnote definitions take a side route, gathered while sentences are written and put
 * out after a later section's blocks.
 */
#pragma once
// Generated Markdown documents for the benchmarks: a realistic mix of front matter, headings,
// prose, lists, task lists, tables, fenced code in several languages, links and footnotes.
// The output depends only on the size and the seed, so runs are comparable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orza::bench {

// Sizes in bytes, counted in powers of two: 61440, 1048576 and 10485760.
inline constexpr size_t kSmallDocument = 60 * 1024;
inline constexpr size_t kMediumDocument = 1024 * 1024;
inline constexpr size_t kLargeDocument = 10 * 1024 * 1024;

// The sequence runs on from one call of document to the next, so the same text comes again only
// from a fresh generator with the same arguments.
class DocumentGenerator {
public:
  // latin1Only keeps every character inside Latin-1, for documents re-encoded to it.
  explicit DocumentGenerator(uint32_t seed = 1, bool latin1Only = false)
      : state_(seed * 2654435761u + 1), latin1Only_(latin1Only)
  {
  }

  // A document of about `bytes` bytes of UTF-8 (it stops after the section that reaches it).
  std::string document(size_t bytes)
  {
    std::string out;
    // The extra room is for the last section, which runs past the requested size; a longer
    // overshoot only makes the string grow.
    out.reserve(bytes + 4096);
    out += "---\ntitle: Generated document\nauthor: Orza benchmarks\ntags: [markdown, bench]\n"
           "date: 2024-05-01\n---\n\n";
    // Both counters run through the whole document, so footnote numbers go on rising from section
    // to section.
    int section = 0, note = 0;
    // Tested between sections only, so a size of 0 gives the front matter alone.
    while (out.size() < bytes)
      appendSection(out, ++section, note);
    return out;
  }

private:
  uint32_t next()
  {
    // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence the same on every platform.
    state_ = state_ * 1664525u + 1013904223u;
    // The lowest bits of such a sequence repeat in short cycles, the last one simply alternating,
    // which would show in pick(2). Dropping 8 bits leaves values from 0 to 16777215.
    return state_ >> 8;
  }
  // Gives 0 to n - 1; n must not be zero.
  size_t pick(size_t n) { return next() % n; }

  std::string_view word()
  {
    static constexpr std::string_view ascii[] = {
        "the",      "viewer", "renders", "document",    "quickly",  "and",   "file",
        "window",   "shows",  "text",    "a",           "of",       "table", "contents",
        "markdown", "engine", "page",    "scroll",      "position", "keeps", "every",
        "change",   "on",     "disk",    "with",        "light",    "style", "in",
        "code",     "blocks", "are",     "highlighted", "links",    "open",  "new",
        "windows",  "images", "load",    "from",        "folder",   "is",    "to"};
    static constexpr std::string_view accented[] = {"café",   "naïve",    "Zürich",  "façade",
                                                    "résumé", "jalapeño", "Ångström"};
    static constexpr std::string_view wide[] = {"—", "“quoted”", "日本語", "🙂", "→"};
    // About 3 words in 100 are accented and 1 is from the wide list. With latin1Only_ that one
    // becomes an ASCII word, still at two draws per word, so later choices do not shift.
    const size_t r = pick(100);
    if (r < 3)
      return accented[pick(std::size(accented))];
    if (r < 4 && !latin1Only_)
      return wide[pick(std::size(wide))];
    return ascii[pick(std::size(ascii))];
  }

  void sentence(std::string& out, int& note)
  {
    // 6 to 17 words.
    const size_t words = 6 + pick(12);
    for (size_t i = 0; i < words; ++i) {
      if (i)
        out += ' ';
      // Values 0 to 7 each give one kind of markup, so about 52 words in 60 stay plain.
      const size_t r = pick(60);
      if (r == 0) {
        out += "**";
        out += word();
        out += "**";
      } else if (r == 1) {
        out += '*';
        out += word();
        out += '*';
      } else if (r == 2) {
        out += '`';
        out += word();
        out += "()`";
      } else if (r == 3) {
        out += '[';
        out += word();
        out += "](https://example.org/";
        out += word();
        out += ')';
      } else if (r == 4) {
        out += "[other](notes/other.md)";
      } else if (r == 5) {
        out += "https://example.com/path?q=1";
      } else if (r == 6) {
        out += "~~";
        out += word();
        out += "~~";
      } else if (r == 7 && note < 100000) {
        out += word();
        // The number is raised here and reused for the definition, so the two labels match. At the
        // cap of 100000 the branch is skipped and a plain word is written.
        out += "[^n" + std::to_string(++note) + "]";
        pendingNotes_ += "[^n" + std::to_string(note) + "]: A footnote about the ";
        pendingNotes_ += word();
        pendingNotes_ += ".\n";
      } else {
        out += word();
      }
    }
    out += ". ";
  }

  void paragraph(std::string& out, int& note)
  {
    const size_t sentences = 2 + pick(5);
    for (size_t i = 0; i < sentences; ++i) {
      sentence(out, note);
      // A sentence ends in a single space, so this newline is a soft break inside the paragraph.
      if (pick(3) == 0)
        out += '\n';
    }
    out += "\n\n";
  }

  void list(std::string& out, int& note)
  {
    const bool ordered = pick(2), tasks = pick(3) == 0;
    const size_t items = 3 + pick(5);
    for (size_t i = 0; i < items; ++i) {
      out += ordered ? std::to_string(i + 1) + ". " : std::string("- ");
      if (tasks)
        out += pick(2) ? "[x] " : "[ ] ";
      sentence(out, note);
      out += '\n';
      if (pick(4) == 0) {
        // Three spaces reach the text column of "1. " and pass that of "- ", so the item nests
        // under either marker. With at most 7 items the numbers keep to one digit.
        out += "   - ";
        sentence(out, note);
        out += '\n';
      }
    }
    out += '\n';
  }

  void table(std::string& out)
  {
    const size_t columns = 3 + pick(3), rows = 3 + pick(8);
    static constexpr std::string_view aligns[] = {"---", ":--", ":-:", "--:"};
    out += '|';
    for (size_t c = 0; c < columns; ++c) {
      out += ' ';
      out += word();
      out += " |";
    }
    out += "\n|";
    for (size_t c = 0; c < columns; ++c) {
      out += aligns[pick(4)];
      out += '|';
    }
    out += '\n';
    for (size_t r = 0; r < rows; ++r) {
      out += '|';
      for (size_t c = 0; c < columns; ++c) {
        out += ' ';
        out += pick(3) ? std::string(word()) : std::to_string(pick(10000));
        out += " |";
      }
      out += '\n';
    }
    out += '\n';
  }

  void code(std::string& out)
  {
    static constexpr std::string_view blocks[] = {
        "```js\nfunction render(text, options = {}) {\n  const html = convert(text);\n"
        "  return html.length > 0 ? html : '<p></p>';\n}\n```\n\n",
        "```python\ndef decode(data: bytes) -> str:\n    if data.startswith(b'\\xef\\xbb\\xbf'):\n"
        "        data = data[3:]\n    return data.decode('utf-8', errors='replace')\n```\n\n",
        "```rust\nfn main() {\n    let v: Vec<u32> = (0..10).map(|x| x * x).collect();\n"
        "    println!(\"{:?}\", v);\n}\n```\n\n",
        "```cpp\n#include <vector>\nint sum(const std::vector<int>& v) {\n  int s = 0;\n"
        "  for (int x : v) s += x;\n  return s;\n}\n```\n\n",
        "```bash\nfor f in *.md; do\n  orza-render \"$f\" > \"${f%.md}.html\"\ndone\n```\n\n",
        "```json\n{ \"name\": \"orza\", \"version\": \"0.1.0\", \"tags\": [\"viewer\", \"gtk\"] }\n"
        "```\n\n",
        "    indented code block\n    with two lines\n\n",
    };
    out += blocks[pick(std::size(blocks))];
  }

  void appendSection(std::string& out, int section, int& note)
  {
    out += section % 5 == 1 ? "# " : "## ";
    out += "Section " + std::to_string(section) + ": ";
    // Separate statements fix which word is drawn first; within one + expression the order of the
    // two calls would be unspecified.
    out += word();
    out += ' ';
    out += word();
    out += "\n\n";
    const size_t blocks = 4 + pick(6);
    for (size_t b = 0; b < blocks; ++b) {
      // Of ten blocks, on average five are paragraphs, two are lists, and one each is a table,
      // code and a quote.
      const size_t r = pick(10);
      if (r < 5)
        paragraph(out, note);
      else if (r < 7)
        list(out, note);
      else if (r < 8)
        table(out);
      else if (r < 9)
        code(out);
      else {
        out += "> ";
        sentence(out, note);
        out += "\n\n";
      }
    }
    // Sections 4, 8, 12 and so on write the definitions gathered since the last time; clearing
    // them keeps a label from being defined twice.
    if (pendingNotes_.size() > 0 && section % 4 == 0) {
      out += pendingNotes_;
      out += '\n';
      pendingNotes_.clear();
    }
  }

  uint32_t state_;
  bool latin1Only_;
  std::string pendingNotes_;
};

} // namespace orza::bench
