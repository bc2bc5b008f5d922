#pragma once
// Follows one file by its path through in-place writes and replace-by-rename saves, and calls
// back on the main thread shortly after it changed (bursts of events give one call).

#include <functional>
#include <memory>
#include <string>

namespace orza {

class FileWatcher {
public:
  // Starts watching at once. Main thread only; destroying the watcher stops everything and
  // no callback runs afterwards.
  FileWatcher(std::string path, std::function<void()> onChange);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  const std::string& path() const;
  // True while the file is being watched (false while re-arming, retrying or given up).
  bool isWatching() const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace orza
