#pragma once
// What Orza's cmark-gfm syntax extensions share. The library's public extension header declares
// the hooks; the parser's allocator and the HTML renderer's output buffer are reached through
// the structs that the library installs beside it for extension authors (under cmark-gfm/, the
// ones its own core extensions use). Only the extension sources include this.
//
// Every hook runs inside a conversion, under MarkdownRenderer's conversion lock.

#include "Render/DocumentHTML.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/node.h>
#include <cmark-gfm/parser.h>
#include <cmark-gfm/render.h>

#include <string>
#include <string_view>

namespace orza::CmarkExtensionAPI {

// The allocator of the tree being parsed. Nodes added to the tree must come from it: the
// library refuses to link nodes of different allocators, and the arena frees only its own.
inline cmark_mem* allocator(cmark_parser* parser)
{
  return parser->mem;
}

// Gives `to`, a node that takes the place of `from`, the lines and columns of the text it came
// from: the converter finds each block's text by them.
inline void takeSourcePosition(cmark_node* to, const cmark_node* from)
{
  to->start_line = from->start_line;
  to->start_column = from->start_column;
  to->end_line = from->end_line;
  to->end_column = from->end_column;
}

inline cmark_strbuf* output(cmark_html_renderer* renderer)
{
  return renderer->html;
}

// Starts a new line unless the output is at the start of one, as the library's block renderers
// do before a block.
inline void ensureLineStart(cmark_strbuf* html)
{
  if (html->size > 0 && html->ptr[html->size - 1] != '\n')
    cmark_strbuf_putc(html, '\n');
}

// Whether the node's children are blocks; the others hold inlines, table rows or nothing.
inline bool holdsBlocks(cmark_node* node)
{
  switch (cmark_node_get_type(node)) {
  case CMARK_NODE_DOCUMENT:
  case CMARK_NODE_BLOCK_QUOTE:
  case CMARK_NODE_LIST:
  case CMARK_NODE_ITEM:
  case CMARK_NODE_CUSTOM_BLOCK:
  case CMARK_NODE_FOOTNOTE_DEFINITION:
    return true;
  default:
    return false;
  }
}

// Calls `visit` with every block of the tree, parents first, and never goes into a block's
// inlines, so that a walk after the parse costs the blocks of a document rather than its every
// node. `visit` may change the node it is given but not move it.
template <typename Visit> void forEachBlock(cmark_node* root, Visit visit)
{
  cmark_iter* iter = cmark_iter_new(root);
  for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (event != CMARK_EVENT_ENTER)
      continue;
    cmark_node* node = cmark_iter_get_node(iter);
    visit(node);
    if (!holdsBlocks(node))
      cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
  }
  cmark_iter_free(iter);
}

// Writes `text` with & < > " escaped, the escaping the library gives text and code.
inline void putEscaped(cmark_strbuf* html, std::string_view text)
{
  const std::string escaped = DocumentHTML::escape(text);
  cmark_strbuf_put(html, reinterpret_cast<const unsigned char*>(escaped.data()),
                   bufsize_t(escaped.size()));
}

} // namespace orza::CmarkExtensionAPI
