#pragma once
// Reading a document's file for opening: the canonical path that identifies an open document,
// and a whole-file read that never blocks on something that is not a regular file. No toolkit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orza::DocumentFile {

// Absolute, normalised, symbolic links resolved. A path that does not resolve (a missing file)
// is only made absolute and normalised, relative to the current folder, so it can still be
// named in an alert.
std::string canonicalPath(std::string_view path);

struct ReadResult {
  bool ok = false;
  std::string bytes;  // the whole file when ok
  std::string reason; // a sentence for the alert when not ok and not too large
  // The file's size when it is longer than kMaxDocumentBytes (never read), or grew past it
  // while it was read.
  std::optional<std::uint64_t> tooLarge;
};

// Reads the whole regular file at `path`, up to kMaxDocumentBytes. Folders, FIFOs, sockets and
// devices are refused without reading (a FIFO is opened non-blocking, so a missing writer cannot
// hang the reader), and so is a longer file, from the size of its open descriptor. Safe on any
// thread.
ReadResult read(const std::string& path);

// The alert's sentence for a file that could not be read for want of memory.
std::string noMemoryReason();

// What a path given to open names: a file, and the heading in it to open at. "notes.md#install"
// names notes.md at its heading "install", unless a file of that very name exists: names with a
// "#" in them stay files. Looks at the file system; any thread.
struct Target {
  std::string path;
  std::string fragment; // "" for the top of the document
};
Target target(const std::string& path);

} // namespace orza::DocumentFile
