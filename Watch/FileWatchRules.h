#pragma once
// The file watcher's timing constants and its reading of one batch of inotify events. Pure:
// no GLib, no file system, so the mapping from each way of saving to one reaction is tested
// directly.
//
// What the kernel reports on the watched path for each way of saving (Linux, ext4/tmpfs/overlay):
//
//   write in place (`>`, `>>`, `cp` over, truncate)   IN_MODIFY
//   write a temporary file and rename it over          IN_ATTRIB IN_DELETE_SELF IN_IGNORED
//     (most editors, `sed -i`)
//   delete, then create anew                           IN_ATTRIB IN_DELETE_SELF IN_IGNORED
//   `mv` away                                          IN_MOVE_SELF
//   `touch`, `chmod`                                   IN_ATTRIB
//   either replacement while another process still    IN_ATTRIB only; IN_DELETE_SELF and
//     holds the old file open                            IN_IGNORED follow when it closes it
//   replacement of a file with a second hard link      IN_ATTRIB only, and never more
//
// The last two are why an IN_ATTRIB alone cannot be trusted to mean "attributes changed": the
// link count drops without a delete event. The watcher therefore checks, for every batch that
// does not already say the file went away, whether the inode it watches is still the one at
// the path, and treats a mismatch exactly like a delete.

#include <cstdint>

namespace orza::FileWatchRules {

// From a delete or rename to the first attempt to watch the path again.
inline constexpr double rearmDelay = 0.05;
// Between a failed attempt and the next one.
inline constexpr double retryDelay = 0.25;
// Attempts are numbered from 0; a failed attempt with a higher number than this gives up, so a
// lost file is tried at most 21 times.
inline constexpr int lastRetryingAttempt = 19;
// From the last event of a burst to the change callback.
inline constexpr double debounceDelay = 0.06;

// The events the watcher asks for, as bits of its own (kept apart from <sys/inotify.h> so
// this header stays portable and the glue does the translation).
enum Event : std::uint32_t {
  Modified = 1u << 0,     // IN_MODIFY: write or extend
  Attributes = 1u << 1,   // IN_ATTRIB: metadata, including the link count
  Deleted = 1u << 2,      // IN_DELETE_SELF
  Moved = 1u << 3,        // IN_MOVE_SELF
  WatchRemoved = 1u << 4, // IN_IGNORED, IN_UNMOUNT: the kernel dropped the watch
  Overflow = 1u << 5,     // IN_Q_OVERFLOW: events were lost
};

enum class Reaction {
  None,   // nothing that concerns the watched file
  Change, // report a change; the watch stays armed
  Rearm,  // the watched inode is no longer the file at the path: drop the watch, watch the
          // path again after rearmDelay, and report a change
};

// Whether the watcher needs to look at the path to decide (see pathStillWatched below).
bool needsIdentityCheck(std::uint32_t events);

// The reaction to one batch of events. `pathStillWatched` says whether the path still names
// the watched inode; it is consulted only when needsIdentityCheck(events).
Reaction react(std::uint32_t events, bool pathStillWatched);

// What follows a failed attempt number `attempt`.
struct AfterFailure {
  bool giveUp;
  int nextAttempt;
  double delay;
};
AfterFailure afterFailedAttempt(int attempt);

// Whether an attempt that succeeds reports a change (the file came back after being missing).
inline bool successReportsChange(int attempt)
{
  return attempt > 0;
}

} // namespace orza::FileWatchRules
