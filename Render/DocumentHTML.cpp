#include "Render/DocumentHTML.h"

#include "Render/MarkdownRenderer.h"
#include "Support/DocumentLimit.h"
#include "Support/GRef.h"
#include "Support/Translation.h"

#include <glib.h>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace orza::DocumentHTML {
namespace {

constexpr std::string_view kBlockSuffix = "</pre></details>";

// The closing line must begin fewer than this many user-perceived characters (extended
// grapheme clusters) after the opening line.
constexpr int32_t kWindowClusters = 64000;

bool isBlank(UChar32 c)
{
  return c == ' ' || c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isNewline(UChar32 c)
{
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Removes from both ends the code points that `drop` selects. Bytes that are not well-formed
// UTF-8 are never dropped.
template <typename Pred> std::string_view trim(std::string_view s, Pred drop)
{
  // ICU's UTF-8 macros index with int32_t; a longer span is left as it is.
  if (s.size() > size_t(INT32_MAX))
    return s;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    if (c < 0 || !drop(c))
      break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, begin, prev, c);
    if (c < 0 || !drop(c))
      break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

bool isClosingLine(std::string_view line)
{
  std::string_view t = trim(line, isBlank);
  if (!t.empty() && t.back() == '\r')
    t.remove_suffix(1);
  return t == "---" || t == "...";
}

struct UTextClose {
  void operator()(UText* t) const { utext_close(t); }
};
struct BreakClose {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// Whether `span` holds fewer than `limit` extended grapheme clusters. The iterator walks the
// UTF-8 in place and stops at the limit, so its cost is bounded by the window, not the span.
bool fewerClustersThan(std::string_view span, int32_t limit)
{
  if (span.size() < static_cast<size_t>(limit))
    return true; // a cluster is at least one byte
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextClose> text(
      utext_openUTF8(nullptr, span.data(), static_cast<int64_t>(span.size()), &status));
  std::unique_ptr<UBreakIterator, BreakClose> breaks(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_FAILURE(status))
    return false;
  ubrk_setUText(breaks.get(), text.get(), &status);
  if (U_FAILURE(status))
    return false;
  int32_t count = 0;
  while (ubrk_next(breaks.get()) != UBRK_DONE) {
    if (++count >= limit)
      return false;
  }
  return true;
}

// The split as views into `text`, so that a document without front matter reaches the
// renderer without being copied.
struct SplitView {
  std::optional<std::string_view> frontMatter;
  std::string_view body;
};

SplitView splitViews(std::string_view text)
{
  size_t start;
  if (text.starts_with("---\n"))
    start = 4;
  else if (text.starts_with("---\r\n"))
    start = 5;
  else
    return {std::nullopt, text};
  if (start >= text.size())
    return {std::nullopt, text};

  // Line starts only ever grow, so the first closing line decides: it closes the block when it
  // begins inside the window, and no later line can.
  size_t lineStart = start;
  for (;;) {
    const size_t lf = text.find('\n', lineStart);
    const size_t lineEnd = lf == std::string_view::npos ? text.size() : lf;
    if (isClosingLine(text.substr(lineStart, lineEnd - lineStart))) {
      if (!fewerClustersThan(text.substr(start, lineStart - start), kWindowClusters))
        return {std::nullopt, text};
      std::string_view matter = trim(text.substr(start, lineStart - start), isNewline);
      std::string_view body =
          lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
      return {matter, body};
    }
    if (lf == std::string_view::npos || lf + 1 >= text.size())
      return {std::nullopt, text};
    lineStart = lf + 1;
  }
}

} // namespace

Split splitFrontMatter(std::string_view text)
{
  SplitView split = splitViews(text);
  Split result;
  if (split.frontMatter)
    result.frontMatter = std::string(*split.frontMatter);
  result.body = std::string(split.body);
  return result;
}

std::string escape(std::string_view text)
{
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
    case '&':
      entity = "&amp;";
      break;
    case '<':
      entity = "&lt;";
      break;
    case '>':
      entity = "&gt;";
      break;
    case '"':
      entity = "&quot;";
      break;
    default:
      continue;
    }
    out.append(text.data() + copied, i - copied);
    out.append(entity);
    copied = i + 1;
  }
  out.append(text.data() + copied, text.size() - copied);
  return out;
}

namespace {

// The front matter's block opens with its summary in the user's language.
const std::string& blockPrefix()
{
  static const std::string prefix =
      "<details class=\"frontmatter\"><summary>" + escape(_("Front matter")) + "</summary><pre>";
  return prefix;
}

std::string frontBlock(std::string_view matter)
{
  std::string block = blockPrefix();
  block.append(escape(matter));
  block.append(kBlockSuffix);
  return block;
}

std::string makeWithBlocks(std::string_view text, std::vector<std::uint32_t>* blocks)
{
  constexpr auto page = MarkdownRenderer::Markup::Page;
  SplitView split = splitViews(text);
  if (!split.frontMatter) {
    std::string fragment;
    MarkdownRenderer::appendHtml(split.body, fragment, blocks, page);
    return fragment;
  }
  std::string fragment = frontBlock(*split.frontMatter);
  if (blocks)
    blocks->push_back(MarkdownRenderer::utf16Length(fragment));
  MarkdownRenderer::appendHtml(split.body, fragment, blocks, page);
  return fragment;
}

} // namespace

std::string makeForPage(std::string_view text, std::vector<std::uint32_t>* blocks)
{
  // Cut whether or not the caller wants the lengths, so the page's fragment has one form.
  std::vector<std::uint32_t> unused;
  if (!blocks)
    blocks = &unused;
  blocks->clear();
  return makeWithBlocks(text, blocks);
}

PageParts pageParts(std::string_view text)
{
  SplitView split = splitViews(text);
  PageParts parts;
  if (split.frontMatter)
    parts.frontBlock = frontBlock(*split.frontMatter);
  parts.bodyOffset = split.body.empty() ? text.size() : size_t(split.body.data() - text.data());
  return parts;
}

namespace {

std::string formatBytes(std::uint64_t bytes, bool exact = false)
{
  GCharPtr text(g_format_size_full(
      bytes, exact ? GFormatSizeFlags(G_FORMAT_SIZE_IEC_UNITS | G_FORMAT_SIZE_LONG_FORMAT)
                   : G_FORMAT_SIZE_IEC_UNITS));
  return text.get();
}

} // namespace

std::string tooLargeMessage(std::string_view name, std::uint64_t size)
{
  // A size just past the limit rounds to the limit; then both are given to the byte.
  const bool exact = formatBytes(size) == formatBytes(kMaxDocumentBytes);
  // TRANSLATORS: the first %s is the file's name, then its size and the largest size shown,
  // like "12.0 MiB".
  GCharPtr text(g_strdup_printf(_("“%s” is too large to show: it is %s, and Orza shows documents "
                                  "of up to %s."),
                                std::string(name).c_str(), formatBytes(size, exact).c_str(),
                                formatBytes(kMaxDocumentBytes, exact).c_str()));
  return text.get();
}

std::string noMemoryMessage(std::string_view name)
{
  // TRANSLATORS: %s is the file's name.
  GCharPtr text(g_strdup_printf(_("“%s” could not be shown: there was not enough memory for it."),
                                std::string(name).c_str()));
  return text.get();
}

std::string noticeFragment(std::string_view message)
{
  return "<p><strong>" + escape(message) + "</strong></p>\n";
}

std::string make(std::string_view text)
{
  return makeWithBlocks(text, nullptr);
}

} // namespace orza::DocumentHTML
