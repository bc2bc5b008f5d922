// The whole road from bytes to fragment, as orza-render takes it.

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "Render/MarkdownRenderer.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = orza::TextDecoding::decode(bytes);
  std::string fragment = orza::DocumentHTML::make(text);
  // Cut into blocks, a page's fragment is the same fragment, and the lengths cover all of it.
  std::vector<std::uint32_t> blocks;
  const std::string page = orza::DocumentHTML::makeForPage(text, &blocks);
  if (page != orza::DocumentHTML::makeForPage(text))
    std::abort();
  if (!blocks.empty()) {
    std::uint64_t units = 0;
    for (std::uint32_t length : blocks)
      units += length;
    if (units != orza::MarkdownRenderer::utf16Length(page))
      std::abort();
  }
  // Also feed the raw bytes, which the renderer must take without a decoding step.
  fragment = orza::DocumentHTML::make(bytes);
  return 0;
}
