// A document saved again: the fragment of the second text, converted by the part that changed
// since the first, must be the fragment of converting it whole; so must the start of a long
// text be the start of its whole fragment. The input is the first text, a NUL and 0xFF, and
// the second (the first again, changed by the fuzzer, when there is no such mark).

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "Render/IncrementalFragment.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t mark = bytes.find(std::string_view("\0\xFF", 2));
  std::string first = orza::TextDecoding::decode(bytes.substr(0, mark));
  std::string second = mark == std::string_view::npos
                           ? first + "\n\nA paragraph added.\n"
                           : orza::TextDecoding::decode(bytes.substr(mark + 2));
  orza::IncrementalFragment fragments;
  fragments.make(std::make_shared<const std::string>(first), 1);
  const auto result = fragments.make(std::make_shared<const std::string>(second), 2);
  std::vector<std::uint32_t> blocks;
  const std::string whole = orza::DocumentHTML::makeForPage(second, &blocks);
  if (*result.html != whole || result.blocks != blocks)
    std::abort();

  // Only definitions (a line with "]:", perhaps inside code far below) may make a start differ,
  // and the viewer compares it with the whole fragment; a whole fragment that could not be cut
  // (raw HTML further on) is shown in its place.
  const auto start = orza::IncrementalFragment::start(second, second.size() / 5);
  if (start && second.find("]:") == std::string::npos) {
    if (whole.compare(0, start->html.size(), start->html) != 0)
      std::abort();
    if (!blocks.empty() &&
        (start->blocks.size() > blocks.size() ||
         !std::equal(start->blocks.begin(), start->blocks.end(), blocks.begin())))
      std::abort();
  }
  return 0;
}
