#pragma once
// Reading a whole regular file without ever blocking on something that is not one. The one
// reader behind opening a document, reloading it and serving a document's sibling files.

#include <cstdint>
#include <limits>
#include <string>

namespace orza::RegularFile {

enum class Status {
  Read,        // `bytes` holds the whole file
  SystemError, // `error` holds the errno of the failed call (missing, no permission, …)
  IsDirectory, // a folder, never opened
  NotRegular,  // a FIFO, socket or device, never read
  TooLarge,    // longer than the limit, never read (or grown past it while read)
  NoMemory,    // the buffer for the file could not be had
};

struct Result {
  Status status = Status::SystemError;
  int error = 0;
  std::string bytes;
  // From the open descriptor before reading: the size the file had then and its modification
  // time in microseconds since the epoch. Set whenever the descriptor could be examined, so a
  // refusal for size can still name the size.
  std::uint64_t size = 0;
  std::int64_t modifiedMicros = 0;

  bool ok() const { return status == Status::Read; }
};

struct Options {
  // Files longer than this are refused from their size alone.
  std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
  // Between slices of a long read, give the processor away: a worker thread woken by the main
  // thread tends to run on the main thread's processor and would keep it off it for the whole
  // copy.
  bool yieldBetweenSlices = false;
};

// The path is examined before it is opened, so nothing but a regular file is ever opened, and
// again on the open descriptor, in case it was replaced in between. The open does not block
// (a FIFO without a writer), and a file that grows while it is read is read to its new end,
// up to the limit. Reads with read(2) rather than a mapping: a file truncated by another
// program while mapped would kill the process with SIGBUS. Any thread.
Result read(const std::string& path, const Options& options = {});

} // namespace orza::RegularFile
