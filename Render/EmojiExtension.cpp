#include "Render/EmojiExtension.h"

#include "Render/CmarkExtensionAPI.h"
#include "Render/EmojiTable.h"

#include <algorithm>

namespace orza::EmojiExtension {
namespace {

using namespace CmarkExtensionAPI;

// The longest name in the table is 40 characters; a scan for the closing colon stops here, so
// each colon costs a bounded look ahead.
constexpr bufsize_t kMaxName = 64;

bool isNameCharacter(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

const EmojiTable::Shortcode* find(std::string_view name)
{
  const EmojiTable::Shortcode* begin = EmojiTable::kShortcodes;
  const EmojiTable::Shortcode* end = begin + EmojiTable::kShortcodeCount;
  const EmojiTable::Shortcode* it =
      std::lower_bound(begin, end, name, [](const EmojiTable::Shortcode& s, std::string_view n) {
        return s.name < n;
      });
  return it != end && it->name == name ? it : nullptr;
}

// Called for the character at the inline parser's offset. Code spans, raw HTML, autolinks and
// link destinations never reach it: the parser takes them whole where they begin, and the
// library's autolink extension, attached before this one, takes a bare URL at its ":".
cmark_node* match(cmark_syntax_extension*, cmark_parser* parser, cmark_node*, unsigned char c,
                  cmark_inline_parser* inlines)
{
  // An image's description becomes its plain-text alternative, which GitHub leaves as written.
  if (c != ':' || cmark_inline_parser_in_bracket(inlines, 1))
    return nullptr;
  const cmark_chunk* chunk = cmark_inline_parser_get_chunk(inlines);
  const bufsize_t at = cmark_inline_parser_get_offset(inlines);
  const bufsize_t limit = std::min(chunk->len, at + 1 + kMaxName + 1);
  bufsize_t end = at + 1;
  while (end < limit && isNameCharacter(chunk->data[end]))
    ++end;
  if (end == at + 1 || end >= limit || chunk->data[end] != ':')
    return nullptr;
  const std::string_view name(reinterpret_cast<const char*>(chunk->data) + at + 1,
                              size_t(end - at - 1));
  const EmojiTable::Shortcode* shortcode = find(name);
  if (!shortcode)
    return nullptr;
  cmark_node* text = cmark_node_new_with_mem(CMARK_NODE_TEXT, allocator(parser));
  cmark_node_set_literal(text, shortcode->emoji);
  cmark_inline_parser_set_offset(inlines, end + 1);
  return text;
}

} // namespace

cmark_syntax_extension* create()
{
  cmark_syntax_extension* extension = cmark_syntax_extension_new("emoji");
  cmark_syntax_extension_set_match_inline_func(extension, match);
  cmark_syntax_extension_set_special_inline_chars(
      extension, cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>(':'))));
  return extension;
}

std::string_view emojiFor(std::string_view name)
{
  const EmojiTable::Shortcode* shortcode = find(name);
  return shortcode ? shortcode->emoji : "";
}

} // namespace orza::EmojiExtension
