#pragma once
// The reading places of the last documents read (see ReadingPlaceTable), kept in a small file
// under the user's state folder: g_get_user_state_dir()/orza/reading-places. Never the document.
//
// The file is read once, on first use, on the main thread. Each remembered view changes the
// table at once and is written on the work queue, the whole table to a temporary file renamed
// into place; writes never overlap, and one that waits is replaced by a newer one. A missing,
// broken or unreadable store reads as empty, and a write that fails (an unwritable folder) is
// dropped; neither is reported. Main thread, except flush.

#include "Support/ReadingPlaces.h"

#include <optional>
#include <string>

namespace orza::ReadingPlaceStore {

// The view remembered for the document at `path` (absolute, canonical), if any.
std::optional<DocumentView> find(const std::string& path);
// Remembers `view` for `path` as the most recent, and writes the store.
void remember(const std::string& path, const DocumentView& view);

// Returns once every remembered view has been written, or has failed to be. The application
// calls it as it ends, so that the last window's place is not lost with the process.
void flush();

// The store's path, for diagnostics and tests.
std::string storePath();
// Tests only: keeps the store in `folder` instead of the user's state folder (nullopt restores
// it), and forgets the table read so far, so the next call reads the file again, as a new
// process would. Flushes first.
void setStoreFolderForTesting(std::optional<std::string> folder);

} // namespace orza::ReadingPlaceStore
