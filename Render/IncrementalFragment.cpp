#include "Render/IncrementalFragment.h"

#include "Render/DocumentHTML.h"
#include "Render/MarkdownRenderer.h"
#include "Support/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

namespace orza {

namespace {

using MarkdownRenderer::BlockCut;
constexpr auto kPage = MarkdownRenderer::Markup::Page;

// How many later block starts are tried as the end of the part converted again when the part
// runs on into the block at the one before (an unclosed list, fence or HTML block).
constexpr int kEndTries = 8;

std::atomic<std::uint64_t> versions{0};

// Where the line after the one beginning at `at` begins: past "\n", "\r\n" or "\r", the line
// ends the library knows.
size_t nextLine(std::string_view text, size_t at)
{
  while (at < text.size() && text[at] != '\n' && text[at] != '\r')
    ++at;
  if (at < text.size() && text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
    return at + 2;
  return std::min(text.size(), at + 1);
}

// Where each line of `text` begins; the first is 0.
std::vector<size_t> lineStarts(std::string_view text)
{
  std::vector<size_t> starts{0};
  for (size_t at = 0; (at = nextLine(text, at)) < text.size();)
    starts.push_back(at);
  return starts;
}

bool isBlankLine(std::string_view text, size_t at)
{
  for (; at < text.size() && text[at] != '\n' && text[at] != '\r'; ++at) {
    if (text[at] != ' ' && text[at] != '\t')
      return false;
  }
  return true;
}

// Whether the line before the one beginning at `at` (after `floor`) is blank.
bool followsBlankLine(std::string_view text, size_t floor, size_t at)
{
  if (at <= floor)
    return at == floor;
  if (text[at - 1] != '\n' && text[at - 1] != '\r')
    return false;        // not the start of a line
  size_t start = at - 1; // the previous line's end
  if (text[start] == '\n' && start > floor && text[start - 1] == '\r')
    --start;
  while (start > floor && text[start - 1] != '\n' && text[start - 1] != '\r')
    --start;
  return isBlankLine(text, start);
}

// Whether the line beginning at `at` may hold a link reference definition, "[label]: url",
// perhaps within quotes or list items, or begin one whose label goes on to the next line.
// Generous: a line taken for one that is not only costs this fast path for edits near it.
bool mayDefine(std::string_view text, size_t at)
{
  size_t i = at;
  auto skipSpaces = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
  };
  for (;;) {
    skipSpaces();
    if (i >= text.size())
      return false;
    const char c = text[i];
    if (c == '>' || ((c == '-' || c == '*' || c == '+') && i + 1 < text.size() &&
                     (text[i + 1] == ' ' || text[i + 1] == '\t'))) {
      ++i;
      continue;
    }
    size_t digits = i;
    while (digits < text.size() && digits - i < 9 && text[digits] >= '0' && text[digits] <= '9')
      ++digits;
    if (digits > i && digits < text.size() && (text[digits] == '.' || text[digits] == ')')) {
      i = digits + 1;
      continue;
    }
    break;
  }
  if (text[i] != '[' || (i + 1 < text.size() && text[i + 1] == '^'))
    return false; // a footnote is not a link definition
  // Any "]:" on the line; where the line has no "]", the first "]" of the lines after it in the
  // paragraph, within the longest label, ends the label: one followed by ":" may define.
  constexpr size_t kLongestLabel = 999;
  bool firstLine = true;
  bool closed = false; // a "]" on the first line
  for (size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
      continue;
    }
    if (text[j] == '\n' || text[j] == '\r') {
      if (closed || isBlankLine(text, nextLine(text, j)))
        return false;
      firstLine = false;
      continue;
    }
    if (!firstLine && j > i + 1 + kLongestLabel)
      return false;
    if (text[j] != ']')
      continue;
    if (j + 1 < text.size() && text[j + 1] == ':')
      return true;
    if (!firstLine)
      return false;
    closed = true;
  }
  return false;
}

bool anyDefinition(std::string_view text, size_t from, size_t to)
{
  for (size_t at = from; at < to; at = nextLine(text, at)) {
    if (mayDefine(text, at))
      return true;
  }
  return false;
}

// Whether every block of `cut` has its lines, from line `from` on: the library leaves some of
// the nodes it makes without them.
bool placedFrom(const BlockCut& cut, std::uint32_t from)
{
  for (size_t i = 0; i < cut.lines.size(); ++i) {
    if (cut.lines[i] < from || cut.ends[i] < cut.lines[i])
      return false;
  }
  return true;
}

size_t commonPrefix(std::string_view a, std::string_view b)
{
  const size_t limit = std::min(a.size(), b.size());
  constexpr size_t kStep = 4096;
  size_t at = 0;
  while (at + kStep <= limit && std::memcmp(a.data() + at, b.data() + at, kStep) == 0)
    at += kStep;
  while (at < limit && a[at] == b[at])
    ++at;
  return at;
}

size_t commonSuffix(std::string_view a, std::string_view b, size_t limit)
{
  size_t n = 0;
  while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n])
    ++n;
  return n;
}

} // namespace

struct IncrementalFragment::Kept {
  std::shared_ptr<const std::string> text;
  std::shared_ptr<const std::string> html;
  std::uint64_t version = 0;
  // The page's blocks, the front-matter block first when there is one.
  std::vector<std::uint32_t> units;
  std::vector<std::uint32_t> bytes;
  std::uint32_t front = 0;
  // Where each block of the body begins in the text, and each footnote; the footnotes are the
  // last `notes` blocks of the page.
  std::vector<size_t> starts;
  std::vector<size_t> noteStarts;
  std::uint32_t notes = 0;
  // What each block of the body is (MarkdownRenderer::BlockKind), and where the line after its
  // last begins.
  std::vector<std::uint8_t> kinds;
  std::vector<size_t> ends;
  size_t bodyOffset = 0;
  bool tables = true;
  // Whether a later text may be converted by its changed part: the fragment came in blocks
  // placed in the text.
  bool changeable = false;
  // The paragraphs of the text that may hold link definitions, each followed by a blank line:
  // set before a part converted alone, so that its links find their targets.
  std::string definitions;
  std::uint32_t definitionLines = 0;
};

namespace {

using Kept = IncrementalFragment::Kept;

// Appends to `to` the text of `body` from `first` to the end of the paragraph the line at `at`
// belongs to, and a blank line; answers where that paragraph ends.
size_t appendParagraph(std::string_view body, size_t first, size_t at, std::string& to)
{
  size_t end = at;
  while (end < body.size() && !isBlankLine(body, end))
    end = nextLine(body, end);
  std::string_view paragraph = body.substr(first, end - first);
  while (!paragraph.empty() && (paragraph.back() == '\n' || paragraph.back() == '\r'))
    paragraph.remove_suffix(1);
  to.append(paragraph);
  to.append("\n\n");
  return end;
}

// Footnotes are numbered in the order of their first reference over the whole text, so a part
// converted alone may hold neither a reference nor a note.
bool mentionsFootnotes(std::string_view text, size_t from, size_t to)
{
  return text.substr(from, to - from).find("[^") != std::string_view::npos;
}

// The paragraphs of `body` that may define links, outside code and HTML blocks (`cut` says
// where those are), into `kept`.
void gatherDefinitions(std::string_view body, const std::vector<size_t>& lines, const BlockCut& cut,
                       Kept& kept)
{
  size_t block = 0;
  size_t taken = 0; // the body is gathered up to here
  for (size_t index = 0; index < lines.size(); ++index) {
    const size_t at = lines[index];
    if (at < taken || !mayDefine(body, at))
      continue;
    const auto line = static_cast<std::uint32_t>(index + 1);
    while (block < cut.lines.size() && cut.ends[block] < line)
      ++block;
    if (block < cut.lines.size() && (cut.kinds[block] & MarkdownRenderer::kLiteralBlock) &&
        cut.lines[block] <= line)
      continue;
    size_t first = index;
    while (first > 0 && lines[first - 1] >= taken && !isBlankLine(body, lines[first - 1]))
      --first;
    taken = appendParagraph(body, lines[first], at, kept.definitions);
  }
  kept.definitionLines = static_cast<std::uint32_t>(lineStarts(kept.definitions).size());
  if (kept.definitions.empty())
    kept.definitionLines = 0;
}

// The fragment of `text` converted whole, with what a later change needs.
std::shared_ptr<Kept> convertWhole(const std::shared_ptr<const std::string>& text)
{
  auto kept = std::make_shared<Kept>();
  kept->text = text;
  const DocumentHTML::PageParts parts = DocumentHTML::pageParts(*text);
  kept->bodyOffset = parts.bodyOffset;
  const std::string_view body = std::string_view(*text).substr(parts.bodyOffset);
  auto html = std::make_shared<std::string>(parts.frontBlock);
  if (!parts.frontBlock.empty()) {
    kept->front = 1;
    kept->units.push_back(MarkdownRenderer::utf16Length(parts.frontBlock));
    kept->bytes.push_back(static_cast<std::uint32_t>(parts.frontBlock.size()));
  }
  kept->tables = MarkdownRenderer::tablesFit(body);
  if (!kept->tables)
    ORZA_LOG(Log::render(), Log::Level::Error,
             "rows too wide to convert as tables; showing them as text");
  BlockCut cut;
  if (!MarkdownRenderer::appendBlocks(body, *html, cut, kPage, kept->tables)) {
    // Raw HTML, or text the library cannot convert: the fragment is the whole one.
    html->resize(parts.frontBlock.size());
    MarkdownRenderer::appendHtml(body, *html, nullptr, kPage);
    kept->units.clear();
    kept->bytes.clear();
    kept->front = 0;
    kept->html = std::move(html);
    return kept;
  }
  kept->units.insert(kept->units.end(), cut.units.begin(), cut.units.end());
  kept->bytes.insert(kept->bytes.end(), cut.bytes.begin(), cut.bytes.end());
  kept->html = std::move(html);

  const std::vector<size_t> lines = lineStarts(body);
  size_t blocks = cut.lines.size();
  while (blocks > 0 && (cut.kinds[blocks - 1] & MarkdownRenderer::kNoteBlock))
    --blocks;
  kept->notes = static_cast<std::uint32_t>(cut.lines.size() - blocks);
  bool placed = true;
  for (size_t i = 0; i < cut.lines.size() && placed; ++i) {
    const bool note = i >= blocks;
    placed = cut.lines[i] >= 1 && cut.lines[i] <= lines.size() &&
             (note || !(cut.kinds[i] & MarkdownRenderer::kNoteBlock)) &&
             (note || i == 0 || cut.lines[i] > cut.lines[i - 1]);
    if (placed) {
      (note ? kept->noteStarts : kept->starts)
          .push_back(parts.bodyOffset + lines[cut.lines[i] - 1]);
      if (!note) {
        kept->kinds.push_back(cut.kinds[i]);
        const std::uint32_t end = std::max(cut.ends[i], cut.lines[i]);
        kept->ends.push_back(parts.bodyOffset + (end < lines.size() ? lines[end] : body.size()));
      }
    }
  }
  std::sort(kept->noteStarts.begin(), kept->noteStarts.end());
  const bool bom = body.starts_with("\xEF\xBB\xBF");
  kept->changeable = placed && !bom;
  if (kept->changeable) {
    cut.lines.resize(blocks);
    cut.ends.resize(blocks);
    cut.kinds.resize(blocks);
    gatherDefinitions(body, lines, cut, *kept);
  }
  return kept;
}

size_t htmlOffset(const Kept& kept, size_t blocks)
{
  size_t offset = 0;
  for (size_t i = 0; i < blocks; ++i)
    offset += kept.bytes[i];
  return offset;
}

// The fragment of `text`, a later text of `kept`'s document, converting only the part that
// changed; null where that part cannot be known to convert the same alone.
std::shared_ptr<Kept> convertChange(const Kept& kept,
                                    const std::shared_ptr<const std::string>& text,
                                    FragmentChange& change)
{
  const std::string_view old = *kept.text;
  const std::string_view now = *text;
  const size_t prefix = commonPrefix(old, now);
  const size_t suffix = commonSuffix(old, now, std::min(old.size(), now.size()) - prefix);
  if (prefix < kept.bodyOffset)
    return nullptr; // the front matter changed
  const DocumentHTML::PageParts parts = DocumentHTML::pageParts(now);
  if (parts.bodyOffset != kept.bodyOffset || parts.frontBlock.empty() != (kept.front == 0))
    return nullptr;
  if (MarkdownRenderer::tablesFit(now.substr(kept.bodyOffset)) != kept.tables)
    return nullptr;

  // The part begins at the last block before the change that follows a blank line and either
  // has its first line unchanged, or follows a block no later line can continue; or at the
  // top of the body.
  const std::vector<size_t>& starts = kept.starts;
  size_t first = std::upper_bound(starts.begin(), starts.end(), prefix) - starts.begin();
  size_t begin = kept.bodyOffset;
  auto noteWithin = [&](size_t from, size_t to) {
    const auto note = std::lower_bound(kept.noteStarts.begin(), kept.noteStarts.end(), from);
    return note != kept.noteStarts.end() && *note < to;
  };
  auto closedBefore = [&](size_t index) {
    const size_t after = index > 0 ? starts[index - 1] : kept.bodyOffset;
    return (index == 0 || !(kept.kinds[index - 1] & MarkdownRenderer::kOpenBlock)) &&
           !noteWithin(after, starts[index]);
  };
  while (first > 0) {
    const size_t at = starts[first - 1];
    if (followsBlankLine(old, kept.bodyOffset, at) &&
        (nextLine(old, at) <= prefix || closedBefore(first - 1))) {
      begin = at;
      --first;
      break;
    }
    --first;
  }
  // A blank line written after the last block before the change closes any block but a list,
  // code or HTML, or a footnote: the part may begin there, keeping that block.
  size_t line = prefix;
  while (line > kept.bodyOffset && now[line - 1] != '\n' && now[line - 1] != '\r')
    --line;
  const size_t before = std::lower_bound(starts.begin(), starts.end(), line) - starts.begin();
  if (line > begin && before > 0 && isBlankLine(now, line) && !kept.kinds[before - 1] &&
      kept.ends[before - 1] <= line && !noteWithin(starts[before - 1], line)) {
    begin = line;
    first = before;
  }
  const std::ptrdiff_t shift = std::ptrdiff_t(now.size()) - std::ptrdiff_t(old.size());
  const size_t oldChangeEnd = old.size() - suffix;
  // The part ends where a block or a footnote of the text before begins, on a line after a
  // blank one, and on which the part's last block has ended; or at the end of the text.
  std::vector<size_t> ends;
  for (const std::vector<size_t>* list : {&starts, &kept.noteStarts})
    for (auto at = std::lower_bound(list->begin(), list->end(), oldChangeEnd);
         at != list->end() && ends.size() < 64; ++at)
      ends.push_back(*at);
  std::sort(ends.begin(), ends.end());
  ends.push_back(old.size());

  int tries = 0;
  for (size_t oldEnd : ends) {
    if (tries >= kEndTries)
      break;
    const bool toEnd = oldEnd == old.size();
    const size_t end = size_t(std::ptrdiff_t(oldEnd) + shift);
    if (end < begin || (!toEnd && !followsBlankLine(now, kept.bodyOffset, end)))
      continue;
    ++tries;
    if (anyDefinition(old, begin, oldEnd) || anyDefinition(now, begin, end) ||
        mentionsFootnotes(old, begin, oldEnd) || mentionsFootnotes(now, begin, end))
      return nullptr;
    // The blocks of the text before from `first` to `last` give way to the part's.
    const size_t last = std::lower_bound(starts.begin(), starts.end(), oldEnd) - starts.begin();
    // With the line that follows it, which no block of the part may reach.
    const size_t through = toEnd ? end : nextLine(now, end);
    std::string part = kept.definitions;
    part.append(now.substr(begin, through - begin));
    if (part.starts_with("\xEF\xBB\xBF"))
      return nullptr; // the library drops a byte order mark that begins its text
    const std::uint32_t from = kept.definitionLines + 1;
    BlockCut cut;
    std::string html;
    if (!MarkdownRenderer::appendBlocks(part, html, cut, kPage, kept.tables, from) ||
        !placedFrom(cut, from))
      return nullptr;
    const std::vector<size_t> lines = lineStarts(now.substr(begin, through - begin));
    // The part's first block begins on its first line that is not blank: were that line taken
    // into a footnote left open by the definitions before it (which shows nowhere while no
    // reference names it), it would be lost.
    size_t firstLine = 0;
    while (firstLine < lines.size() && isBlankLine(now, begin + lines[firstLine]))
      ++firstLine;
    if (firstLine < lines.size() && (cut.lines.empty() || cut.lines.front() != from + firstLine))
      return nullptr;
    if (!toEnd) {
      const auto endLine = static_cast<std::uint32_t>(from + lines.size() - 1);
      while (!cut.lines.empty() && cut.lines.back() >= endLine) {
        html.resize(html.size() - cut.bytes.back());
        for (auto* list : {&cut.units, &cut.bytes, &cut.lines, &cut.ends})
          list->pop_back();
        cut.kinds.pop_back();
      }
      if (std::any_of(cut.ends.begin(), cut.ends.end(),
                      [endLine](std::uint32_t line) { return line >= endLine; }))
        continue; // the part runs on into the block after it
    }
    if (std::any_of(cut.kinds.begin(), cut.kinds.end(),
                    [](std::uint8_t kind) { return kind & MarkdownRenderer::kNoteBlock; }))
      return nullptr;

    auto made = std::make_shared<Kept>();
    made->text = text;
    made->front = kept.front;
    made->bodyOffset = kept.bodyOffset;
    made->tables = kept.tables;
    made->changeable = true;
    made->definitions = kept.definitions;
    made->definitionLines = kept.definitionLines;
    const size_t head = kept.front + first;
    const size_t tail = kept.front + last;
    const size_t from_ = htmlOffset(kept, head);
    const size_t to_ = htmlOffset(kept, tail);
    auto whole = std::make_shared<std::string>();
    whole->reserve(kept.html->size() - (to_ - from_) + html.size());
    whole->append(*kept.html, 0, from_);
    whole->append(html);
    whole->append(*kept.html, to_, std::string::npos);
    made->html = std::move(whole);
    auto join = [&](std::vector<std::uint32_t>& to, const std::vector<std::uint32_t>& was,
                    const std::vector<std::uint32_t>& part) {
      to.reserve(was.size() - (tail - head) + part.size());
      to.insert(to.end(), was.begin(), was.begin() + std::ptrdiff_t(head));
      to.insert(to.end(), part.begin(), part.end());
      to.insert(to.end(), was.begin() + std::ptrdiff_t(tail), was.end());
    };
    join(made->units, kept.units, cut.units);
    join(made->bytes, kept.bytes, cut.bytes);
    made->starts.reserve(starts.size() - (last - first) + cut.lines.size());
    made->starts.insert(made->starts.end(), starts.begin(), starts.begin() + std::ptrdiff_t(first));
    for (std::uint32_t line : cut.lines)
      made->starts.push_back(begin + lines[line - from]);
    for (size_t i = last; i < starts.size(); ++i)
      made->starts.push_back(size_t(std::ptrdiff_t(starts[i]) + shift));
    made->kinds.insert(made->kinds.end(), kept.kinds.begin(),
                       kept.kinds.begin() + std::ptrdiff_t(first));
    made->kinds.insert(made->kinds.end(), cut.kinds.begin(), cut.kinds.end());
    made->kinds.insert(made->kinds.end(), kept.kinds.begin() + std::ptrdiff_t(last),
                       kept.kinds.end());
    made->ends.insert(made->ends.end(), kept.ends.begin(),
                      kept.ends.begin() + std::ptrdiff_t(first));
    for (size_t i = 0; i < cut.ends.size(); ++i) {
      const size_t next = std::max(cut.ends[i], cut.lines[i]) - from + 1;
      made->ends.push_back(begin + (next < lines.size() ? lines[next] : through - begin));
    }
    for (size_t i = last; i < starts.size(); ++i)
      made->ends.push_back(size_t(std::ptrdiff_t(kept.ends[i]) + shift));
    made->notes = kept.notes;
    made->noteStarts = kept.noteStarts;
    for (size_t& at : made->noteStarts)
      if (at >= oldEnd)
        at = size_t(std::ptrdiff_t(at) + shift);

    change.basis = kept.version;
    change.head = static_cast<std::uint32_t>(head);
    change.drop = static_cast<std::uint32_t>(tail - head);
    change.count = static_cast<std::uint32_t>(cut.units.size());
    change.from = from_;
    change.to = from_ + html.size();
    return made;
  }
  return nullptr;
}

} // namespace

std::optional<IncrementalFragment::Start> IncrementalFragment::start(std::string_view text,
                                                                     std::size_t bytes)
{
  const DocumentHTML::PageParts parts = DocumentHTML::pageParts(text);
  const std::string_view body = text.substr(parts.bodyOffset);
  if (body.size() < 4 * bytes || body.starts_with("\xEF\xBB\xBF"))
    return std::nullopt;
  // The start ends before a line at column 0 after a blank one, which no block may reach.
  size_t end = nextLine(body, bytes);
  while (end < 2 * bytes && (body[end] == ' ' || body[end] == '\t' || body[end] == '\n' ||
                             body[end] == '\r' || !followsBlankLine(body, 0, end)))
    end = nextLine(body, end);
  if (end >= 2 * bytes)
    return std::nullopt;
  // Every paragraph that may define a link or a footnote goes first, so that the start's links
  // and footnote references find their targets.
  std::string part;
  size_t taken = 0;
  for (size_t at = 0; at < body.size(); at = nextLine(body, at)) {
    const bool note = body.compare(at, 2, "[^") == 0;
    if (at < taken || (!note && !mayDefine(body, at)))
      continue;
    taken = appendParagraph(body, at, at, part);
  }
  const auto from = static_cast<std::uint32_t>(part.empty() ? 1 : lineStarts(part).size() + 1);
  const size_t through = nextLine(body, end);
  part.append(body.substr(0, through));
  const auto endLine =
      static_cast<std::uint32_t>(from - 1 + lineStarts(body.substr(0, through)).size());
  Start start;
  start.html = parts.frontBlock;
  if (!parts.frontBlock.empty())
    start.blocks.push_back(MarkdownRenderer::utf16Length(parts.frontBlock));
  BlockCut cut;
  if (!MarkdownRenderer::appendBlocks(part, start.html, cut, kPage,
                                      MarkdownRenderer::tablesFit(body), from) ||
      !placedFrom(cut, from))
    return std::nullopt;
  // The footnotes come after every block of the whole fragment, and the block on the line the
  // start ends before comes with the rest.
  size_t keep = cut.lines.size();
  size_t trimmed = 0;
  while (keep > 0 &&
         ((cut.kinds[keep - 1] & MarkdownRenderer::kNoteBlock) || cut.lines[keep - 1] >= endLine))
    trimmed += cut.bytes[--keep];
  for (size_t i = 0; i < keep; ++i) {
    if (cut.ends[i] >= endLine || (cut.kinds[i] & MarkdownRenderer::kNoteBlock))
      return std::nullopt;
  }
  if (keep == 0)
    return std::nullopt;
  start.html.resize(start.html.size() - trimmed);
  start.blocks.insert(start.blocks.end(), cut.units.begin(),
                      cut.units.begin() + std::ptrdiff_t(keep));
  start.covered = parts.bodyOffset + through;
  return start;
}

std::uint64_t IncrementalFragment::estimatedUnits(const Start& start, std::size_t bytes)
{
  std::uint64_t units = 0;
  for (std::uint32_t block : start.blocks)
    units += block;
  if (!start.covered || !units)
    return bytes;
  return static_cast<std::uint64_t>(static_cast<double>(bytes) * static_cast<double>(units) /
                                    static_cast<double>(start.covered));
}

IncrementalFragment::Result
IncrementalFragment::make(const std::shared_ptr<const std::string>& text, std::int64_t generation)
{
  std::lock_guard guard(mutex_);
  const bool newest = generation >= generation_;
  std::shared_ptr<Kept> made;
  std::optional<FragmentChange> change;
  if (newest && kept_ && kept_->changeable) {
    FragmentChange found;
    made = convertChange(*kept_, text, found);
    if (made)
      change = found;
  }
  if (!made)
    made = convertWhole(text);
  made->version = ++versions;
  if (newest) {
    generation_ = generation;
    kept_ = made;
  }
  return {made->html, made->units, made->version, change};
}

} // namespace orza
