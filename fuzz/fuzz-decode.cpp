// Any bytes decode to well-formed UTF-8, and well-formed input comes back unchanged; bytes
// handed over decode to the same text as bytes lent.

#include "Document/TextDecoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  using namespace orza::TextDecoding;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = decode(bytes);
  if (!isWellFormedUTF8(text))
    std::abort();
  if (decode(std::string(bytes)) != text)
    std::abort();
  std::string lossy = lossyUTF8(bytes);
  if (!isWellFormedUTF8(lossy))
    std::abort();
  if (isWellFormedUTF8(bytes) && lossy != bytes)
    std::abort();
  return 0;
}
