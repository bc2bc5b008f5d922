// Splitting never invents text: the front matter lies inside the text and the body is its
// tail. Escaping leaves no markup character behind.

#include "Render/DocumentHTML.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  using namespace orza::DocumentHTML;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Split split = splitFrontMatter(text);
  if (!split.frontMatter) {
    if (split.body != text)
      std::abort();
  } else {
    if (!text.starts_with("---") || !text.ends_with(split.body) ||
        split.frontMatter->size() + split.body.size() > text.size() ||
        text.find(*split.frontMatter) == std::string_view::npos)
      std::abort();
  }
  std::string escaped = escape(text);
  if (escaped.find_first_of("<>\"") != std::string::npos)
    std::abort();
  return 0;
}
