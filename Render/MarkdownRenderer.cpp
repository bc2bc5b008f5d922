#include "Render/MarkdownRenderer.h"

#include "Render/BlockDirection.h"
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

bool tableCostTooHigh(std::string_view text)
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
  cost += pipes * pipes;
  return cost > kMaxTableCost;
}

// Every parser, tree and rendered buffer lives in cmark's arena: freeing a large tree node by
// node costs about a fifth of the conversion, while the arena releases it all at once. The
// arena is one process-wide pool without a lock of its own, so it is only touched under
// conversionLock(), and Conversion empties it on every path out of a conversion.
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
      : parser_(kUseArena ? cmark_parser_new_with_mem(kOptions, cmark_get_arena_mem_allocator())
                          : cmark_parser_new(kOptions))
  {
  }
  ~Conversion()
  {
    if (kUseArena) {
      cmark_arena_reset();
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

namespace {

// appendHtml; true when the HTML went out block by block, with each length in `blocks`.
bool convert(std::string_view text, std::string& out, std::vector<std::uint32_t>* blocks,
             Markup markup)
{
  auto put = [&out, markup](std::string_view html) {
    if (markup == Markup::Page)
      BlockDirection::appendMarked(html, out);
    else
      out.append(html);
  };
  if (text.size() > kMaxDocumentBytes) {
    ORZA_LOG(Log::render(), Log::Level::Error, "refusing to convert %zu bytes of Markdown",
             text.size());
    return false;
  }
  SyntaxExtensions::ensureRegistered();
  const bool withoutTables = tableCostTooHigh(text);
  if (withoutTables)
    ORZA_LOG(Log::render(), Log::Level::Error,
             "rows too wide to convert as tables; showing them as text");

  std::lock_guard guard(conversionLock());
  Conversion conversion;
  cmark_parser* parser = conversion.parser();
  if (!parser)
    return false;
  auto attach = [parser](const char* name) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, extension);
  };
  for (const char* name : kExtensionNames) {
    if (!withoutTables || std::string_view(name) != "table")
      attach(name);
  }
  for (const char* name : SyntaxExtensions::kNames)
    attach(name);
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* root = conversion.finish();
  if (!root)
    return false;
  if (blocks && blocksStandAlone(root)) {
    cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser);
    const size_t start = out.size();
    for (cmark_node* child = cmark_node_first_child(root); child; child = cmark_node_next(child)) {
      char* part = cmark_render_html(child, kOptions, extensions);
      if (!part) {
        out.resize(start);
        break;
      }
      const size_t before = out.size();
      put(std::string_view(part, std::strlen(part)));
      blocks->push_back(utf16Length(std::string_view(out).substr(before)));
      if (!kUseArena)
        std::free(part);
    }
    if (out.size() > start || !cmark_node_first_child(root))
      return true;
  }
  if (const char* rendered = conversion.render())
    put(rendered);
  return false;
}

} // namespace

void appendHtml(std::string_view text, std::string& out, std::vector<std::uint32_t>* blocks,
                Markup markup)
{
  if (!convert(text, out, blocks, markup) && blocks)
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
