#include "Render/MathExtension.h"

#include "Render/CmarkExtensionAPI.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

namespace orza::MathExtension {
namespace {

using namespace CmarkExtensionAPI;

// Set once by create(), before any parser can attach the extension.
cmark_node_type inlineType = CMARK_NODE_NONE;
cmark_node_type displayType = CMARK_NODE_NONE;

// The library's table extension lets a cell hold only the inline kinds it knows. There a span
// is made a code node, which this extension still renders, and this tag as its user data says
// that it is displayed.
char displayTag;

// Longer backtick runs after a "$" are left to the code spans.
constexpr int kMaxTicks = 32;

bool isBlank(unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(unsigned char c)
{
  return c >= '0' && c <= '9';
}

// Past the run of `c` that begins at `at`.
bufsize_t runEnd(const unsigned char* s, bufsize_t n, bufsize_t at, unsigned char c)
{
  while (at < n && s[at] == c)
    ++at;
  return at;
}

// The start of the first run of exactly `ticks` backticks from `from` on, one followed by "$"
// where `dollar` asks for that, or -1. As in a code span, a backslash escapes nothing there.
bufsize_t backtickRun(const unsigned char* s, bufsize_t n, bufsize_t from, bufsize_t ticks,
                      bool dollar)
{
  for (bufsize_t i = from; i < n;) {
    if (s[i] != '`') {
      ++i;
      continue;
    }
    const bufsize_t end = runEnd(s, n, i, '`');
    if (end - i == ticks && (!dollar || (end < n && s[end] == '$')))
      return i;
    i = end;
  }
  return -1;
}

// A stretch of a block's text in which no dollar closes a $…$ span: a code span, or a $`…`$
// span whose opening dollar could not close one ("it costs $5 and $10, or $`x`$").
struct Shelter {
  bufsize_t begin, end;
};

// What the scans of one block's text have shown: from which opening on no closing delimiter of
// each kind follows, and where the block's shelters are. Whether a delimiter closes depends on
// the text alone, not on what opened the span, so once a scan from an opening has run to the
// end of the text, every later opening of that kind fails at once, and a block of many
// unmatched dollars costs time linear in its length. The library parses the inlines of one
// block at a time, so the memo starts afresh with each block, and postprocess() clears it at
// the end of every parse, before a later parse could see a block at the same address. One per
// thread, it needs no lock.
struct Memo {
  const cmark_node* block = nullptr;
  const unsigned char* text = nullptr;
  bufsize_t noInline = INT_MAX;
  bufsize_t noDisplay = INT_MAX;
  std::array<bufsize_t, kMaxTicks + 1> noTicks;
  bool sheltered = false; // whether `shelters` has been found
  std::vector<Shelter> shelters;
  Memo() { noTicks.fill(INT_MAX); }
};

thread_local Memo memo;

Memo& memoFor(const cmark_node* block, const unsigned char* text)
{
  if (memo.block != block || memo.text != text) {
    memo = Memo();
    memo.block = block;
    memo.text = text;
  }
  return memo;
}

// The $`…`$ span opened by the "$" at `at`, before backticks: where its TeX begins, and the
// backtick run that closes it, or -1 for that where none does.
struct TicksSpan {
  bufsize_t tex, close;
};

TicksSpan ticksSpan(const unsigned char* s, bufsize_t n, bufsize_t at, Memo& m)
{
  const bufsize_t tex = runEnd(s, n, at + 1, '`');
  const bufsize_t ticks = tex - at - 1;
  if (ticks > kMaxTicks || at >= m.noTicks[ticks])
    return {tex, -1};
  const bufsize_t close = backtickRun(s, n, tex, ticks, true);
  if (close < 0)
    m.noTicks[ticks] = at;
  return {tex, close};
}

// Past the backtick run of exactly `ticks` that closes a code span whose text starts at
// `from`, or -1. `none[ticks]` is where a search for that run found none before; longer runs
// close nothing here.
bufsize_t codeClose(const unsigned char* s, bufsize_t n, bufsize_t from, bufsize_t ticks,
                    std::array<bufsize_t, kMaxTicks + 1>& none)
{
  if (ticks > kMaxTicks || from >= none[ticks])
    return -1;
  const bufsize_t run = backtickRun(s, n, from, ticks, false);
  if (run < 0)
    none[ticks] = from;
  return run < 0 ? -1 : run + ticks;
}

// The block's shelters, in one pass from its start, once.
const std::vector<Shelter>& sheltersOf(const unsigned char* s, bufsize_t n, Memo& m)
{
  if (m.sheltered)
    return m.shelters;
  m.sheltered = true;
  std::array<bufsize_t, kMaxTicks + 1> noCode;
  noCode.fill(INT_MAX);
  for (bufsize_t i = 0; i < n; ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '`') {
      const bufsize_t end = runEnd(s, n, i, '`');
      const bufsize_t past = codeClose(s, n, end, end - i, noCode);
      if (past >= 0)
        m.shelters.push_back({i, past});
      i = (past < 0 ? end : past) - 1;
      continue;
    }
    if (s[i] != '$')
      continue;
    const bufsize_t end = runEnd(s, n, i, '$');
    if (end == i + 1 && (i == 0 || isBlank(s[i - 1])) && end < n && s[end] == '`') {
      const TicksSpan span = ticksSpan(s, n, i, m);
      if (span.close >= 0) {
        const bufsize_t past = span.close + (span.tex - i - 1) + 1;
        m.shelters.push_back({i, past});
        i = past - 1;
        continue;
      }
    }
    i = end - 1;
  }
  return m.shelters;
}

// The closing "$" of a span whose TeX starts at `from`: a lone dollar, not escaped by a
// backslash and outside the block's shelters, after a character that is not blank and before
// one that is not a digit. -1 when there is none.
bufsize_t inlineClose(const unsigned char* s, bufsize_t n, bufsize_t from, Memo& m)
{
  const std::vector<Shelter>& shelters = sheltersOf(s, n, m);
  auto next =
      std::upper_bound(shelters.begin(), shelters.end(), from,
                       [](bufsize_t at, const Shelter& shelter) { return at < shelter.end; });
  for (bufsize_t i = from; i < n; ++i) {
    if (next != shelters.end() && i >= next->begin) {
      i = next->end - 1;
      ++next;
      continue;
    }
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] != '$')
      continue;
    const bufsize_t end = runEnd(s, n, i, '$');
    if (end == i + 1 && !isBlank(s[i - 1]) && !(end < n && isDigit(s[end])))
      return i;
    i = end - 1;
  }
  return -1;
}

// The closing "$$" of a displayed span whose TeX starts at `from`, or -1.
bufsize_t displayClose(const unsigned char* s, bufsize_t n, bufsize_t from)
{
  for (bufsize_t i = from; i + 1 < n; ++i) {
    if (s[i] == '\\')
      ++i;
    else if (s[i] == '$' && s[i + 1] == '$')
      return i;
  }
  return -1;
}

struct Span {
  bufsize_t texBegin = 0, texEnd = 0;
  bufsize_t end = 0; // just past the closing delimiter
  bool display = false;
  bool empty = false; // a "$$" pair around blanks only
};

// The span opened by the single "$" at `at`, if it closes.
bool singleDollar(const unsigned char* s, bufsize_t n, bufsize_t at, Memo& m, Span& span)
{
  if (at + 1 >= n || isBlank(s[at + 1]))
    return false;
  if (s[at + 1] == '`') {
    const TicksSpan ticks = ticksSpan(s, n, at, m);
    if (ticks.close < 0)
      return false;
    span = {ticks.tex, ticks.close, ticks.close + (ticks.tex - at - 1) + 1, false};
    return true;
  }
  if (at >= m.noInline)
    return false;
  const bufsize_t close = inlineClose(s, n, at + 1, m);
  if (close < 0) {
    m.noInline = at;
    return false;
  }
  span = {at + 1, close, close + 1, false};
  return true;
}

// The span opened by the "$$" at `at`, if it closes.
bool doubleDollar(const unsigned char* s, bufsize_t n, bufsize_t at, Memo& m, Span& span)
{
  if (at >= m.noDisplay)
    return false;
  const bufsize_t close = displayClose(s, n, at + 2);
  if (close < 0) {
    m.noDisplay = at;
    return false;
  }
  bool blank = true;
  for (bufsize_t i = at + 2; blank && i < close; ++i)
    blank = isBlank(s[i]);
  span = {at + 2, close, close + 2, true, blank};
  return true;
}

std::string slice(const unsigned char* s, bufsize_t begin, bufsize_t end)
{
  return std::string(reinterpret_cast<const char*>(s) + begin, size_t(end - begin));
}

cmark_node* textNode(cmark_parser* parser, const std::string& text)
{
  cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_TEXT, allocator(parser));
  cmark_node_set_literal(node, text.c_str());
  return node;
}

cmark_node* spanNode(cmark_syntax_extension* self, cmark_parser* parser, cmark_node* parent,
                     const std::string& tex, bool display)
{
  const cmark_node_type type = display ? displayType : inlineType;
  if (cmark_node_can_contain_type(parent, type)) {
    cmark_node* node = cmark_node_new_with_mem(type, allocator(parser));
    cmark_node_set_string_content(node, tex.c_str());
    cmark_node_set_syntax_extension(node, self);
    return node;
  }
  cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_CODE, allocator(parser));
  cmark_node_set_literal(node, tex.c_str());
  cmark_node_set_syntax_extension(node, self);
  if (display)
    cmark_node_set_user_data(node, &displayTag);
  return node;
}

// Called for the character at the inline parser's offset; only a "$" can start a span. A run
// of two or more dollars that opens nothing is taken whole as text, so that none of its
// dollars opens a span of its own.
cmark_node* match(cmark_syntax_extension* self, cmark_parser* parser, cmark_node* parent,
                  unsigned char c, cmark_inline_parser* inlines)
{
  if (c != '$')
    return nullptr;
  const cmark_chunk* chunk = cmark_inline_parser_get_chunk(inlines);
  const unsigned char* s = chunk->data;
  const bufsize_t n = chunk->len;
  const bufsize_t at = cmark_inline_parser_get_offset(inlines);
  const bufsize_t run = runEnd(s, n, at, '$');
  Memo& m = memoFor(parent, s);
  Span span;
  const bool found = run - at == 1   ? singleDollar(s, n, at, m, span)
                     : run - at == 2 ? doubleDollar(s, n, at, m, span)
                                     : false;
  if (!found) {
    if (run - at == 1)
      return nullptr;
    cmark_inline_parser_set_offset(inlines, run);
    return textNode(parser, slice(s, at, run));
  }
  cmark_inline_parser_set_offset(inlines, span.end);
  // A pair around blanks is no span, and an image's description becomes its plain-text
  // alternative, where a span would be lost: both keep the source as written.
  if (span.empty || cmark_inline_parser_in_bracket(inlines, 1))
    return textNode(parser, slice(s, at, span.end));
  return spanNode(self, parser, parent, slice(s, span.texBegin, span.texEnd), span.display);
}

void render(cmark_syntax_extension*, cmark_html_renderer* renderer, cmark_node* node,
            cmark_event_type event, int)
{
  // The node types of an extension are not leaves to the library's iterator: they are entered
  // and exited.
  if (event != CMARK_EVENT_ENTER)
    return;
  cmark_strbuf* html = output(renderer);
  const cmark_node_type type = cmark_node_get_type(node);
  if (type == CMARK_NODE_CODE_BLOCK) {
    const char* literal = cmark_node_get_literal(node);
    std::string_view tex = literal ? literal : "";
    if (tex.ends_with('\n'))
      tex.remove_suffix(1);
    if (tex.ends_with('\r'))
      tex.remove_suffix(1);
    ensureLineStart(html);
    cmark_strbuf_puts(html, "<div class=\"math math-display\">");
    putEscaped(html, tex);
    cmark_strbuf_puts(html, "</div>\n");
    return;
  }
  const bool asCode = type == CMARK_NODE_CODE;
  const bool display = asCode ? cmark_node_get_user_data(node) == &displayTag : type == displayType;
  const char* tex = asCode ? cmark_node_get_literal(node) : cmark_node_get_string_content(node);
  cmark_strbuf_puts(html, display ? "<span class=\"math math-display\">"
                                  : "<span class=\"math math-inline\">");
  putEscaped(html, tex ? tex : "");
  cmark_strbuf_puts(html, "</span>");
}

const char* typeName(cmark_syntax_extension*, cmark_node* node)
{
  const cmark_node_type type = cmark_node_get_type(node);
  return type == displayType ? "math_display" : type == inlineType ? "math_inline" : "<unknown>";
}

bool isMathFence(cmark_node* node)
{
  if (cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK)
    return false;
  const char* info = cmark_node_get_fence_info(node);
  const std::string_view text = info ? info : "";
  return text.substr(0, text.find_first_of(" \t")) == "math";
}

// Fenced ```math blocks stay code blocks in the tree; this extension renders them.
cmark_node* postprocess(cmark_syntax_extension* self, cmark_parser*, cmark_node* root)
{
  memo = Memo();
  forEachBlock(root, [self](cmark_node* node) {
    if (isMathFence(node))
      cmark_node_set_syntax_extension(node, self);
  });
  return root;
}

} // namespace

cmark_syntax_extension* create()
{
  inlineType = cmark_syntax_extension_add_node(1);
  displayType = cmark_syntax_extension_add_node(1);
  cmark_syntax_extension* extension = cmark_syntax_extension_new("math");
  cmark_syntax_extension_set_match_inline_func(extension, match);
  cmark_syntax_extension_set_special_inline_chars(
      extension, cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>('$'))));
  cmark_syntax_extension_set_html_render_func(extension, render);
  cmark_syntax_extension_set_get_type_string_func(extension, typeName);
  cmark_syntax_extension_set_postprocess_func(extension, postprocess);
  return extension;
}

} // namespace orza::MathExtension
