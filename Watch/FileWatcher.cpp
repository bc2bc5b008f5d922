#include "Watch/FileWatcher.h"

namespace orza {

struct FileWatcher::State {
  std::string path;
  std::function<void()> onChange;
};

FileWatcher::FileWatcher(std::string path, std::function<void()> onChange)
    : state_(std::make_shared<State>(State{std::move(path), std::move(onChange)}))
{
}

FileWatcher::~FileWatcher() = default;

const std::string& FileWatcher::path() const { return state_->path; }

bool FileWatcher::isWatching() const { return false; }

} // namespace orza
