// A document that uses none of Orza's additions to the GitHub syntax converts exactly as the
// library alone converts it, block lengths included. The inputs are the GFM examples that the
// distribution's cmark-gfm package ships, read at test time.

#include "Render/EmojiExtension.h"
#include "Render/MarkdownRenderer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kExamplesPath = "/usr/share/doc/cmark-gfm/spec.txt.gz";

// The file, uncompressed; "" when it cannot be read.
std::string readCompressed(const char* path)
{
  GFile* file = g_file_new_for_path(path);
  GFileInputStream* raw = g_file_read(file, nullptr, nullptr);
  g_object_unref(file);
  if (!raw)
    return "";
  GZlibDecompressor* gzip = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  GInputStream* stream = g_converter_input_stream_new(G_INPUT_STREAM(raw), G_CONVERTER(gzip));
  g_object_unref(gzip);
  g_object_unref(raw);
  std::string text;
  char buffer[65536];
  for (gssize n; (n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0;)
    text.append(buffer, size_t(n));
  g_object_unref(stream);
  return text;
}

// The Markdown of every example: the lines between an "example" fence and the "." line, with
// the file's "→" standing for a tab.
std::vector<std::string> examples(const std::string& file)
{
  const std::string fence(32, '`');
  std::vector<std::string> found;
  std::string current;
  enum { Outside, Markdown, Output } state = Outside;
  size_t start = 0;
  while (start < file.size()) {
    size_t end = file.find('\n', start);
    if (end == std::string::npos)
      end = file.size();
    const std::string_view line(file.data() + start, end - start);
    start = end + 1;
    if (state == Outside && line.starts_with(fence + " example")) {
      state = Markdown;
      current.clear();
    } else if (state == Markdown && line == ".") {
      found.push_back(current);
      state = Output;
    } else if (state == Markdown) {
      for (size_t at = 0; at < line.size();) {
        if (line.substr(at).starts_with("\u2192")) {
          current += '\t';
          at += 3;
        } else {
          current += line[at++];
        }
      }
      current += '\n';
    } else if (state == Output && line == fence) {
      state = Outside;
    }
  }
  return found;
}

// Whether the text has anything Orza reads differently from the library: a dollar, an alert
// marker, a known shortcode, or a math fence.
bool usesAdditions(std::string_view text)
{
  if (text.find('$') != std::string_view::npos || text.find("[!") != std::string_view::npos ||
      text.find("math") != std::string_view::npos)
    return true;
  for (size_t colon = text.find(':'); colon != std::string_view::npos;) {
    const size_t next = text.find(':', colon + 1);
    if (next == std::string_view::npos)
      break;
    if (!orza::EmojiExtension::emojiFor(text.substr(colon + 1, next - colon - 1)).empty())
      return true;
    colon = next;
  }
  return false;
}

std::uint32_t utf16Units(const std::string& html)
{
  glong units = 0;
  g_free(g_utf8_to_utf16(html.c_str(), glong(html.size()), nullptr, &units, nullptr));
  return std::uint32_t(units);
}

struct Bare {
  std::string html;
  std::vector<std::uint32_t> blocks; // empty where raw HTML or footnotes tie the blocks
};

// The library alone, with the extensions and options Orza used before its additions.
Bare bareLibrary(const std::string& text)
{
  cmark_gfm_core_extensions_ensure_registered();
  constexpr int options = CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;
  cmark_parser* parser = cmark_parser_new(options);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist", "tagfilter"})
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* root = cmark_parser_finish(parser);
  cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser);
  Bare bare;
  char* html = cmark_render_html(root, options, extensions);
  bare.html = html;
  std::free(html);
  bool tied = false;
  cmark_iter* iter = cmark_iter_new(root);
  for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    switch (cmark_node_get_type(cmark_iter_get_node(iter))) {
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_FOOTNOTE_DEFINITION:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
      tied = true;
      break;
    default:
      break;
    }
  }
  cmark_iter_free(iter);
  for (cmark_node* child = cmark_node_first_child(root); child && !tied;
       child = cmark_node_next(child)) {
    char* part = cmark_render_html(child, options, extensions);
    bare.blocks.push_back(utf16Units(part));
    std::free(part);
  }
  cmark_node_free(root);
  cmark_parser_free(parser);
  return bare;
}

TEST(GFMExamples, ConvertAsTheLibraryAloneConvertsThem)
{
  const std::string file = readCompressed(kExamplesPath);
  ASSERT_FALSE(file.empty()) << kExamplesPath << " is missing: install the Debian package "
                             << "cmark-gfm (scripts/setup.sh does)";
  const std::vector<std::string> all = examples(file);
  ASSERT_GT(all.size(), 600u);
  size_t compared = 0, inBlocks = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& text = all[i];
    if (usesAdditions(text))
      continue;
    SCOPED_TRACE("example " + std::to_string(i + 1) + ":\n" + text);
    ++compared;
    const Bare bare = bareLibrary(text);
    EXPECT_EQ(orza::MarkdownRenderer::html(text), bare.html);
    std::string fragment;
    std::vector<std::uint32_t> blocks;
    orza::MarkdownRenderer::appendHtml(text, fragment, &blocks);
    EXPECT_EQ(fragment, bare.html);
    EXPECT_EQ(blocks, bare.blocks);
    inBlocks += !blocks.empty();
  }
  // Nearly all the examples are compared, most of them block by block.
  EXPECT_GT(compared, all.size() * 9 / 10);
  EXPECT_GT(inBlocks, compared / 2);
}

} // namespace
