#pragma once
// Small real files for tests that need the bytes of a real format, not just its name.

#include <string_view>

namespace orza::test {

// A complete 3 × 2 RGB PNG image (red).
inline std::string_view samplePNG()
{
  static constexpr char bytes[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03"
      "\x00\x00\x00\x02\x08\x02\x00\x00\x00\x12\x16\xf1\x4d\x00\x00\x00\x10\x49\x44\x41"
      "\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x41\x0c\x70\x16\x00\x41\xd2\x05\xfb\x87\xf0\xb9"
      "\x48\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  return {bytes, sizeof bytes - 1};
}

// The first box of a QuickTime movie ("ftyp" with brand "qt  ").
inline std::string_view sampleQuickTimeHeader()
{
  static constexpr char bytes[] = "\x00\x00\x00\x14"
                                  "ftypqt  \x00\x00\x02\x00qt  ";
  return {bytes, sizeof bytes - 1};
}

// The first box of an MPEG-4 movie ("ftyp" with brands "mp42", "isom").
inline std::string_view sampleMP4Header()
{
  static constexpr char bytes[] = "\x00\x00\x00\x18"
                                  "ftypmp42\x00\x00\x00\x00mp42isom";
  return {bytes, sizeof bytes - 1};
}

} // namespace orza::test
