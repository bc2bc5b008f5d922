#pragma once
// Where the reader was in each document, kept from one run to the next: what a place is, and
// the text of the store that holds the places of the last documents read. Pure; the file is
// read and written by ReadingPlaceStore.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orza {

// A place in a document's page as the page reports it: the top-level block at the top of the
// view, how far the view's top is below that block's top (CSS pixels; negative in the gap
// above it), and the nearest heading before the block (-1 for none). Each key is the page's
// fingerprint of the block or heading ("" or up to 40 of [0-9a-z:]), by which a page built
// from a changed file finds them again.
struct ReadingPlace {
  std::uint32_t block = 0;
  std::string blockKey;
  double offset = 0;
  std::int32_t heading = -1;
  std::string headingKey;

  bool operator==(const ReadingPlace&) const = default;
};

// What a document's window leaves behind for the next window of the same file.
struct DocumentView {
  ReadingPlace place;
  double zoom = 1.0;
  bool tocVisible = true;

  bool operator==(const DocumentView&) const = default;
};

// The store's table: one view per document (by absolute path), the most recent first, never
// more than its limit.
//
// Its text is a first line naming the format, then one line per document, most recent first:
//   path, zoom, contents shown (0 or 1), block, block key, offset, heading, heading key
// separated by tabs, with the path's '%', tabs, line breaks and other control characters
// written as %XX. A text with another first line counts as empty; a line that does not read as
// a view is skipped, and so is a second line for a path already read.
class ReadingPlaceTable {
public:
  static constexpr std::size_t kLimit = 500;
  static constexpr std::string_view kHeader = "orza-reading-places 1";

  struct Entry {
    std::string path;
    DocumentView view;
  };

  explicit ReadingPlaceTable(std::size_t limit = kLimit) : limit_(limit) {}

  static ReadingPlaceTable parse(std::string_view text, std::size_t limit = kLimit);
  std::string serialize() const;

  // The view kept for `path`, or null.
  const DocumentView* find(std::string_view path) const;
  // Keeps `view` for `path` as the most recent; the oldest entry past the limit goes. A view
  // or path the store could not hold is ignored.
  void remember(std::string_view path, const DocumentView& view);

  const std::vector<Entry>& entries() const { return entries_; }

  // Whether the store holds this view and path as they are (finite numbers in range, keys of
  // the page's alphabet, an absolute path).
  static bool usable(const DocumentView& view);
  static bool usablePath(std::string_view path);

private:
  std::vector<Entry> entries_;
  std::size_t limit_;
};

} // namespace orza
