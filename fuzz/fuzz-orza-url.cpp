// The "orza" URL mapping: a document's base URL maps back to its folder, percent-encoding
// round-trips, and no input makes the parser or the mapping misbehave.

#include "Render/LocalFileURL.h"
#include "Render/OrzaURL.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  using namespace orza;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // Whatever the input, parsing and mapping it as a URL must be calm.
  (void)OrzaURL::parse(input);
  (void)OrzaURL::pathOfFileURL(input);
  (void)LocalFileURL::fileURL(input);

  // As a path: encoding keeps only path characters and decodes back to the same bytes.
  if (input.find('\0') != std::string_view::npos)
    return 0;
  std::string encoded = OrzaURL::encodePath(input);
  for (unsigned char c : encoded) {
    if (c <= 0x20 || c >= 0x7F || c == '#' || c == '?' || c == '"' || c == '<' || c == '>')
      std::abort();
  }
  auto decoded = OrzaURL::decodePercent(encoded);
  if (!decoded || *decoded != input)
    std::abort();

  // A document's base URL names its folder, which the mapping gives back as a file URL.
  std::string document = "/" + std::string(input) + "/doc.md";
  std::string base = LocalFileURL::baseURL(document);
  if (base.rfind("orza://doc/", 0) != 0 || base.back() != '/')
    std::abort();
  auto file = LocalFileURL::fileURL(base + "x.png");
  if (!file || file->rfind("file://", 0) != 0)
    std::abort();
  return 0;
}
