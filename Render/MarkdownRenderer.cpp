#include "Render/MarkdownRenderer.h"

#include "Support/Log.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace orza::MarkdownRenderer {
namespace {

constexpr int kOptions = CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;
static_assert(kOptions == 0x22200);

constexpr const char* kExtensionNames[] = {"table", "strikethrough", "autolink", "tasklist",
                                           "tagfilter"};

// cmark-gfm aborts the process when one of its buffers would pass 1 GiB. Escaping can grow
// text up to six times, so larger inputs are refused here rather than risking the abort.
constexpr size_t kMaxInputBytes = size_t(128) << 20;

struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct CFree {
  void operator()(char* s) const { std::free(s); }
};

void registerOnce()
{
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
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
  if (text.size() > kMaxInputBytes) {
    ORZA_LOG(Log::render(), Log::Level::Error, "refusing to convert %zu bytes of Markdown",
             text.size());
    return {};
  }
  registerOnce();

  std::lock_guard guard(conversionLock());
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kOptions));
  if (!parser)
    return {};
  for (const char* name : kExtensionNames) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), extension);
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  std::unique_ptr<cmark_node, NodeFree> root(cmark_parser_finish(parser.get()));
  if (!root)
    return {};
  std::unique_ptr<char, CFree> rendered(
      cmark_render_html(root.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get())));
  if (!rendered)
    return {};
  return std::string(rendered.get());
}

} // namespace orza::MarkdownRenderer
