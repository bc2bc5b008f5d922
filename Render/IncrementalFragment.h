#pragma once
// A window's page fragments, one text of its document after another. Most new texts are a save
// that changed a few lines of a long document, and converting ten megabytes takes over a
// second; so the blocks of the last fragment are kept with where each began in its text, and
// only the part of a new text between its unchanged start and end is converted again, as a
// document of its own, where that part is known to convert the same alone as in the whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orza {

// How a fragment differs from an earlier one (its `basis`, by version), block by block: it
// keeps the first `head` blocks, then has `count` new ones, the bytes [from, to) of its HTML,
// in place of the `drop` blocks that followed, and then the rest as they were.
struct FragmentChange {
  std::uint64_t basis = 0;
  std::uint32_t head = 0;
  std::uint32_t drop = 0;
  std::uint32_t count = 0;
  std::size_t from = 0;
  std::size_t to = 0;
};

class IncrementalFragment {
public:
  struct Result {
    // DocumentHTML::makeForPage(text, &blocks) for the text.
    std::shared_ptr<const std::string> html;
    std::vector<std::uint32_t> blocks;
    // Names this fragment among every fragment made in the process, for a later change.
    std::uint64_t version = 0;
    // Against the fragment of the call before, where the text was converted by its changed
    // part alone.
    std::optional<FragmentChange> change;
  };

  // The fragment of `text`. Any thread; calls run one at a time. Calls are numbered by
  // `generation`: one older than a call made before it converts the text in full, and the next
  // text is compared with the newer one's.
  Result make(const std::shared_ptr<const std::string>& text, std::int64_t generation);

  // The first blocks of the fragment of a long `text`, those of about its first `bytes`, to
  // show while the rest converts: the same blocks, byte for byte, as the whole fragment begins
  // with, except where the link or footnote definitions far below make them differ (the caller
  // compares). Nothing where the text is not long or its start cannot be cut off.
  struct Start {
    std::string html;
    std::vector<std::uint32_t> blocks;
    // The bytes of the text these blocks were converted from.
    std::size_t covered = 0;
  };
  static std::optional<Start> start(std::string_view text, std::size_t bytes);
  // A guess, from `start`, at the length in UTF-16 units of the whole fragment of a text of
  // `bytes`: the start's markup for each byte it covers, for every byte of the text.
  static std::uint64_t estimatedUnits(const Start& start, std::size_t bytes);

  struct Kept;

private:
  std::mutex mutex_;
  std::int64_t generation_ = 0;
  std::shared_ptr<const Kept> kept_;
};

} // namespace orza
