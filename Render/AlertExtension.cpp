#include "Render/AlertExtension.h"

#include "Render/CmarkExtensionAPI.h"
#include "Support/GRef.h"
#include "Support/Translation.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orza::AlertExtension {
namespace {

struct Kind {
  std::string_view marker; // the word between "[!" and "]", in capitals
  const char* name;        // in the alert's class
  const char* title;       // shown above the alert, translated when the markup is made
};

// TRANSLATORS: the titles of GitHub's alert blocks ("> [!NOTE]" and so on) in a document.
constexpr Kind kKinds[] = {
    {"NOTE", "note", N_("Note")},
    {"TIP", "tip", N_("Tip")},
    {"IMPORTANT", "important", N_("Important")},
    {"WARNING", "warning", N_("Warning")},
    {"CAUTION", "caution", N_("Caution")},
};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

// The markup before the quote's remaining blocks, its title in the user's language. Made once:
// the language of a process does not change, and conversions run on any thread.
const std::string& opening(const Kind& kind)
{
  static const std::array<std::string, kKindCount> openings = [] {
    std::array<std::string, kKindCount> made;
    for (size_t i = 0; i < kKindCount; ++i) {
      GCharPtr title(g_markup_escape_text(_(kKinds[i].title), -1));
      made[i] = std::string("<div class=\"markdown-alert markdown-alert-") + kKinds[i].name +
                "\">\n<p class=\"markdown-alert-title\">" + title.get() + "</p>\n";
    }
    return made;
  }();
  return openings[static_cast<size_t>(&kind - kKinds)];
}

constexpr const char* kClosing = "</div>\n";

bool equalsUpper(std::string_view text, std::string_view upper)
{
  if (text.size() != upper.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? char(text[i] - 'a' + 'A') : text[i];
    if (c != upper[i])
      return false;
  }
  return true;
}

// The kind whose marker is the whole first line of a paragraph's source, in any letter case and
// with trailing blanks. The source is read rather than the inlines: they cannot tell "[!NOTE]"
// from "\[!NOTE]" or "[!NOTE]\" followed by a line break.
const Kind* markerKind(std::string_view source)
{
  std::string_view line = source.substr(0, source.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.size() < 3 || !line.starts_with("[!") || !line.ends_with(']'))
    return nullptr;
  const std::string_view word = line.substr(2, line.size() - 3);
  for (const Kind& kind : kKinds) {
    if (equalsUpper(word, kind.marker))
      return &kind;
  }
  return nullptr;
}

// Drops the marker from the quote's first paragraph, or the whole paragraph when the marker is
// all of it. False, with the tree unchanged, when nothing would be left of the quote: GitHub
// shows a quote of the marker alone as an ordinary quote.
bool dropMarker(cmark_node* paragraph)
{
  cmark_node* lineEnd = cmark_node_first_child(paragraph);
  while (lineEnd && cmark_node_get_type(lineEnd) != CMARK_NODE_SOFTBREAK &&
         cmark_node_get_type(lineEnd) != CMARK_NODE_LINEBREAK)
    lineEnd = cmark_node_next(lineEnd);
  if (lineEnd && cmark_node_next(lineEnd)) {
    while (cmark_node* first = cmark_node_first_child(paragraph)) {
      cmark_node_free(first);
      if (first == lineEnd)
        break;
    }
    return true;
  }
  if (lineEnd || !cmark_node_next(paragraph))
    return false;
  cmark_node_free(paragraph);
  return true;
}

void makeAlert(cmark_parser* parser, cmark_node* quote, const Kind& kind)
{
  if (!dropMarker(cmark_node_first_child(quote)))
    return;
  cmark_node* alert =
      cmark_node_new_with_mem(CMARK_NODE_CUSTOM_BLOCK, CmarkExtensionAPI::allocator(parser));
  cmark_node_set_on_enter(alert, opening(kind).c_str());
  cmark_node_set_on_exit(alert, kClosing);
  CmarkExtensionAPI::takeSourcePosition(alert, quote);
  cmark_node_insert_before(quote, alert);
  while (cmark_node* child = cmark_node_first_child(quote))
    cmark_node_append_child(alert, child);
  cmark_node_free(quote);
}

cmark_node* postprocess(cmark_syntax_extension*, cmark_parser* parser, cmark_node* root)
{
  // The tree is walked first and changed afterwards: the walk does not survive the nodes it
  // stands on being moved. Moving a quote's blocks keeps the nodes, so a quote inside one that
  // became an alert is still found where it went.
  struct Found {
    cmark_node* quote;
    const Kind* kind;
  };
  std::vector<Found> found;
  CmarkExtensionAPI::forEachBlock(root, [&found](cmark_node* node) {
    if (cmark_node_get_type(node) != CMARK_NODE_BLOCK_QUOTE)
      return;
    cmark_node* first = cmark_node_first_child(node);
    if (!first || cmark_node_get_type(first) != CMARK_NODE_PARAGRAPH)
      return;
    const char* source = cmark_node_get_string_content(first);
    if (const Kind* kind = source ? markerKind(source) : nullptr)
      found.push_back({node, kind});
  });
  for (const Found& f : found)
    makeAlert(parser, f.quote, *f.kind);
  return root;
}

} // namespace

cmark_syntax_extension* create()
{
  cmark_syntax_extension* extension = cmark_syntax_extension_new("alert");
  cmark_syntax_extension_set_postprocess_func(extension, postprocess);
  return extension;
}

} // namespace orza::AlertExtension
