#include "Render/MarkdownRenderer.h"

#include "Render/BlockDirection.h"
#include "Render/ConversionArena.h"
#include "Render/SyntaxExtensions.h"
#include "Support/DocumentLimit.h"
#include "Support/Log.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace orza::MarkdownRenderer {
namespace {

constexpr int kOptions = CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;
static_assert(kOptions == 0x22200);

// The library's GitHub extensions, then Orza's (SyntaxExtensions::kNames). The order is the
// order in which inline extensions are asked about a character: the autolinks see a ":" before
// the emoji shortcodes do, so a URL keeps its text as written.
constexpr const char* kExtensionNames[] = {"table", "strikethrough", "autolink", "tasklist",
                                           "tagfilter"};

// The table extension of this cmark-gfm release spends time quadratic in the cells of each
// table row: a table of twenty rows of 5,000 cells takes over five seconds, 20,000 cells take
// minutes, and conversions hold one lock, so every window would wait. A document whose lines
// would cost more than this (the sum over lines of the square of their "|" count; about
// 10 ns per unit here) is converted without tables: such rows then show as plain text.
constexpr double kMaxTableCost = 3e7;

double tableCost(std::string_view text)
{
  double cost = 0;
  double pipes = 0;
  for (char c : text) {
    if (c == '|') {
      ++pipes;
    } else if (c == '\n') {
      cost += pipes * pipes;
      pipes = 0;
    }
  }
  return cost + pipes * pipes;
}

// Every parser, tree and rendered buffer lives in the conversion arena (see ConversionArena),
// which has no lock of its own: it is only touched under conversionLock(), and Conversion
// empties it on every path out of a conversion.
//
// The fuzz targets define ORZA_CMARK_HEAP and take the library's ordinary allocator instead,
// so that AddressSanitizer sees each allocation on its own rather than one large arena chunk.
#ifdef ORZA_CMARK_HEAP
constexpr bool kUseArena = false;
#else
constexpr bool kUseArena = true;
#endif

// Owns what one conversion allocated and releases it when it goes out of scope.
class Conversion {
public:
  Conversion()
      : parser_(kUseArena ? cmark_parser_new_with_mem(kOptions, ConversionArena::allocator())
                          : cmark_parser_new(kOptions))
  {
  }
  ~Conversion()
  {
    if (kUseArena) {
      ConversionArena::release();
      return;
    }
    std::free(rendered_);
    if (root_)
      cmark_node_free(root_);
    if (parser_)
      cmark_parser_free(parser_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  cmark_parser* parser() const { return parser_; }
  // Lets go of a block's markup once it has been copied: the arena hands the same memory to
  // the next block.
  void discard(char* rendered) const
  {
    if (kUseArena)
      ConversionArena::allocator()->free(rendered);
    else
      std::free(rendered);
  }
  cmark_node* finish() { return root_ = cmark_parser_finish(parser_); }
  const char* render()
  {
    return rendered_ =
               cmark_render_html(root_, kOptions, cmark_parser_get_syntax_extensions(parser_));
  }

private:
  cmark_parser* parser_;
  cmark_node* root_ = nullptr;
  char* rendered_ = nullptr;
};

// Whether every top-level block of the tree renders to HTML that the page parses the same
// alone as within the whole fragment. Raw HTML may open an element in one block and close it in
// another. A footnote definition rendered alone comes in a footnotes section of its own, which
// the page joins with the next one (a reference renders the same either way).
bool blocksStandAlone(cmark_node* root)
{
  cmark_iter* iter = cmark_iter_new(root);
  bool alone = true;
  for (cmark_event_type event; alone && (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (event != CMARK_EVENT_ENTER)
      continue;
    switch (cmark_node_get_type(cmark_iter_get_node(iter))) {
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_HTML_INLINE:
      alone = false;
      break;
    default:
      break;
    }
  }
  cmark_iter_free(iter);
  return alone;
}

// Attaching extensions rewrites a process-wide table of special inline characters, and the
// parser reads that table throughout the parse, so two conversions that overlap corrupt each
// other's output. Every parse-and-render runs under this lock.
std::mutex& conversionLock()
{
  static std::mutex lock;
  return lock;
}

} // namespace

std::string html(std::string_view text)
{
  std::string out;
  appendHtml(text, out);
  return out;
}

bool tablesFit(std::string_view text)
{
  return tableCost(text) <= kMaxTableCost;
}

namespace {

void put(std::string_view html, std::string& out, Markup markup)
{
  if (markup == Markup::Page)
    BlockDirection::appendMarked(html, out);
  else
    out.append(html);
}

enum class Outcome { Blocks, Whole, Failed };

// Parses `text` and renders it block by block into `out` and `cut`, or, where its blocks do not
// stand alone and `whole` is set, renders it whole into `out` from the same parse. Blocks that
// begin before line `from` are left out, and the text cannot be cut where one of them reaches
// it.
Outcome convert(std::string_view text, std::string& out, BlockCut* cut, Markup markup, bool tables,
                std::uint32_t from, bool whole)
{
  if (text.size() > kMaxDocumentBytes) {
    ORZA_LOG(Log::render(), Log::Level::Error, "refusing to convert %zu bytes of Markdown",
             text.size());
    return Outcome::Failed;
  }
  SyntaxExtensions::ensureRegistered();

  std::lock_guard guard(conversionLock());
  Conversion conversion;
  cmark_parser* parser = conversion.parser();
  if (!parser)
    return Outcome::Failed;
  auto attach = [parser](const char* name) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, extension);
  };
  for (const char* name : kExtensionNames) {
    if (tables || std::string_view(name) != "table")
      attach(name);
  }
  for (const char* name : SyntaxExtensions::kNames)
    attach(name);
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* root = conversion.finish();
  if (!root)
    return Outcome::Failed;
  const size_t start = out.size();
  if (cut && blocksStandAlone(root)) {
    cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser);
    BlockCut made;
    bool failed = false;
    for (cmark_node* child = cmark_node_first_child(root); child; child = cmark_node_next(child)) {
      const auto line = static_cast<std::uint32_t>(cmark_node_get_start_line(child));
      const auto end = static_cast<std::uint32_t>(cmark_node_get_end_line(child));
      if (from > 1 && line < from) {
        // A block the library made without a position cannot be placed.
        if (line == 0 || end >= from) {
          failed = true;
          break;
        }
        continue;
      }
      char* part = cmark_render_html(child, kOptions, extensions);
      if (!part) {
        failed = true;
        break;
      }
      const size_t before = out.size();
      put(std::string_view(part, std::strlen(part)), out, markup);
      conversion.discard(part);
      const std::string_view html = std::string_view(out).substr(before);
      made.units.push_back(utf16Length(html));
      made.bytes.push_back(static_cast<std::uint32_t>(html.size()));
      made.lines.push_back(line);
      made.ends.push_back(end);
      const cmark_node_type type = cmark_node_get_type(child);
      std::uint8_t kind = 0;
      if (type == CMARK_NODE_FOOTNOTE_DEFINITION)
        kind = kNoteBlock | kOpenBlock;
      else if (type == CMARK_NODE_CODE_BLOCK) {
        int length = 0, offset = 0;
        char fence = 0;
        const bool fenced = cmark_node_get_fenced(child, &length, &offset, &fence);
        kind = kLiteralBlock | (fenced ? 0 : kOpenBlock);
      } else if (type == CMARK_NODE_HTML_BLOCK)
        kind = kLiteralBlock;
      else if (type == CMARK_NODE_LIST)
        kind = kOpenBlock;
      made.kinds.push_back(kind);
    }
    if (!failed && (out.size() > start || made.units.empty())) {
      auto join = [](std::vector<std::uint32_t>& to, std::vector<std::uint32_t>& from) {
        to.insert(to.end(), from.begin(), from.end());
      };
      join(cut->units, made.units);
      join(cut->bytes, made.bytes);
      join(cut->lines, made.lines);
      join(cut->ends, made.ends);
      cut->kinds.insert(cut->kinds.end(), made.kinds.begin(), made.kinds.end());
      return Outcome::Blocks;
    }
    out.resize(start);
  }
  if (!whole)
    return Outcome::Failed;
  if (const char* rendered = conversion.render()) {
    put(rendered, out, markup);
    return Outcome::Whole;
  }
  return Outcome::Failed;
}

} // namespace

bool appendBlocks(std::string_view text, std::string& out, BlockCut& cut, Markup markup,
                  bool tables, std::uint32_t from)
{
  return convert(text, out, &cut, markup, tables, from, false) == Outcome::Blocks;
}

void appendHtml(std::string_view text, std::string& out, std::vector<std::uint32_t>* blocks,
                Markup markup)
{
  const bool tables = tablesFit(text);
  if (!tables)
    ORZA_LOG(Log::render(), Log::Level::Error,
             "rows too wide to convert as tables; showing them as text");
  BlockCut cut;
  if (convert(text, out, blocks ? &cut : nullptr, markup, tables, 1, true) == Outcome::Blocks)
    blocks->insert(blocks->end(), cut.units.begin(), cut.units.end());
  else if (blocks)
    blocks->clear();
}

std::uint32_t utf16Length(std::string_view text)
{
  std::uint32_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80)
      ++units; // every character starts one unit
    if (c >= 0xF0)
      ++units; // and one outside the basic plane takes two
  }
  return units;
}

} // namespace orza::MarkdownRenderer
