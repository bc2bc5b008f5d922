#include "Render/MarkdownRenderer.h"

#include "Support/Log.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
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
  std::string out;
  appendHtml(text, out);
  return out;
}

void appendHtml(std::string_view text, std::string& out)
{
  if (text.size() > kMaxInputBytes) {
    ORZA_LOG(Log::render(), Log::Level::Error, "refusing to convert %zu bytes of Markdown",
             text.size());
    return;
  }
  registerOnce();

  std::lock_guard guard(conversionLock());
  Conversion conversion;
  cmark_parser* parser = conversion.parser();
  if (!parser)
    return;
  for (const char* name : kExtensionNames) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, extension);
  }
  cmark_parser_feed(parser, text.data(), text.size());
  if (!conversion.finish())
    return;
  if (const char* rendered = conversion.render())
    out.append(rendered);
}

} // namespace orza::MarkdownRenderer
