#pragma once
// Document text to the HTML fragment that the page shows: an optional front-matter block
// followed by the Markdown body converted to HTML.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orza::DocumentHTML {

struct Split {
  std::optional<std::string> frontMatter; // absent when the text has none; may be empty
  std::string body;
};

std::string make(std::string_view text);

// The fragment for a window's page: make(text), cut where it can be into top-level blocks
// that stand alone (see MarkdownRenderer::appendHtml; footnotes then come one section each),
// and with `blocks`, the length of each block in UTF-16 code units, or nothing where the
// fragment cannot be cut; the page then compares blocks by their markup alone.
std::string makeForPage(std::string_view text, std::vector<std::uint32_t>* blocks = nullptr);

// The parts of a page's fragment: the front-matter block's HTML ("" for a text without one)
// and where in the text the Markdown body begins.
struct PageParts {
  std::string frontBlock;
  std::size_t bodyOffset = 0;
};
PageParts pageParts(std::string_view text);

// Why a document is not shown, in one sentence naming it (`name`, its file's name): its file, or
// its text, is `size` bytes, more than Orza takes (kMaxDocumentBytes); or its text could not be
// read, decoded or converted for want of memory. The one wording of each, for the window's page
// and for orza-render.
std::string tooLargeMessage(std::string_view name, std::uint64_t size);
std::string noMemoryMessage(std::string_view name);
// The fragment of a page that shows `message` alone.
std::string noticeFragment(std::string_view message);

Split splitFrontMatter(std::string_view text);
std::string escape(std::string_view text);

} // namespace orza::DocumentHTML
