// The whole road from bytes to fragment, as orza-render takes it.

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = orza::TextDecoding::decode(bytes);
  std::string fragment = orza::DocumentHTML::make(text);
  // Also feed the raw bytes, which the renderer must take without a decoding step.
  fragment = orza::DocumentHTML::make(bytes);
  return 0;
}
