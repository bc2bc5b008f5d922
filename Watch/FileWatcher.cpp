#include "Watch/FileWatcher.h"

#include "Support/GRef.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"
#include "Watch/FileWatchRules.h"

#include <glib-unix.h>
#include <glib.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orza {

namespace {

constexpr std::uint32_t watchedMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

bool identityOf(const std::string& path, Identity& out)
{
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return false;
  out = {info.st_dev, info.st_ino};
  return true;
}

std::uint32_t translate(std::uint32_t mask)
{
  using namespace FileWatchRules;
  std::uint32_t events = 0;
  if (mask & IN_MODIFY)
    events |= Modified;
  if (mask & IN_ATTRIB)
    events |= Attributes;
  if (mask & IN_DELETE_SELF)
    events |= Deleted;
  if (mask & IN_MOVE_SELF)
    events |= Moved;
  if (mask & (IN_IGNORED | IN_UNMOUNT))
    events |= WatchRemoved;
  if (mask & IN_Q_OVERFLOW)
    events |= Overflow;
  return events;
}

} // namespace

// Everything lives on the main thread. The timers' jobs hold the state weakly; the descriptor
// source points at it raw, which is safe because the state removes that source before it goes.
struct FileWatcher::State : std::enable_shared_from_this<FileWatcher::State> {
  State(std::string p, std::function<void()> c) : path(std::move(p)), onChange(std::move(c)) {}
  ~State() { stop(); }

  void start(int attempt);
  bool arm();
  void disarm();
  void stop();
  void scheduleChange();
  gboolean onEvents(GIOCondition condition);

  std::string path;
  std::function<void()> onChange;
  int inotifyFd = -1;
  guint sourceId = 0;
  Identity watched;
  bool stopped = false;
  MainQueue::Timer attemptTimer;
  MainQueue::Timer debounce;
};

void FileWatcher::State::start(int attempt)
{
  if (stopped)
    return;
  if (arm()) {
    if (FileWatchRules::successReportsChange(attempt))
      scheduleChange();
    return;
  }
  const auto next = FileWatchRules::afterFailedAttempt(attempt);
  if (next.giveUp) {
    ORZA_LOG(Log::watch(), Log::Default, "gave up watching %s",
             GCharPtr(g_path_get_basename(path.c_str())).get());
    return;
  }
  std::weak_ptr<State> weak = weak_from_this();
  attemptTimer = MainQueue::Timer(next.delay, [weak, n = next.nextAttempt] {
    if (auto self = weak.lock())
      self->start(n);
  });
}

// One inotify instance per watcher, so dropping a watch is closing a descriptor and no stale
// event of an earlier watch can ever be read. The path is looked up before and after the watch
// is added: when both name the same inode, that is the inode being watched, even if another
// program replaced the file at that very moment.
bool FileWatcher::State::arm()
{
  for (int tries = 0; tries < 3; ++tries) {
    Identity before, after;
    if (!identityOf(path, before))
      return false;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
      return false;
    if (inotify_add_watch(fd, path.c_str(), watchedMask) < 0) {
      ::close(fd);
      return false;
    }
    if (identityOf(path, after) && before == after) {
      inotifyFd = fd;
      watched = after;
      sourceId = g_unix_fd_add_full(
          G_PRIORITY_DEFAULT, fd, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP),
          [](int, GIOCondition condition, gpointer data) {
            return static_cast<State*>(data)->onEvents(condition);
          },
          this, nullptr);
      return true;
    }
    ::close(fd);
  }
  return false;
}

void FileWatcher::State::disarm()
{
  if (sourceId) {
    g_source_remove(sourceId);
    sourceId = 0;
  }
  if (inotifyFd >= 0) {
    ::close(inotifyFd);
    inotifyFd = -1;
  }
}

void FileWatcher::State::stop()
{
  stopped = true;
  attemptTimer.cancel();
  debounce.cancel();
  disarm();
}

gboolean FileWatcher::State::onEvents(GIOCondition condition)
{
  std::uint32_t events = 0;
  if (condition & (G_IO_ERR | G_IO_HUP))
    events |= FileWatchRules::WatchRemoved;

  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR)
      continue;
    if (length <= 0)
      break;
    for (char* at = buffer; at < buffer + length;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(at);
      // Events that carry a name concern an entry inside a folder: the path was a folder
      // when it was watched, and nothing inside it is the document.
      if (event->len == 0 || (event->mask & (IN_IGNORED | IN_Q_OVERFLOW)))
        events |= translate(event->mask);
      at += sizeof(struct inotify_event) + event->len;
    }
  }

  bool stillWatched = true;
  if (FileWatchRules::needsIdentityCheck(events)) {
    Identity now;
    stillWatched = identityOf(path, now) && now == watched;
  }

  switch (FileWatchRules::react(events, stillWatched)) {
  case FileWatchRules::Reaction::None:
    return G_SOURCE_CONTINUE;
  case FileWatchRules::Reaction::Change:
    scheduleChange();
    return G_SOURCE_CONTINUE;
  case FileWatchRules::Reaction::Rearm:
    break;
  }

  // Returning G_SOURCE_REMOVE below removes the source; only the descriptor is closed here.
  sourceId = 0;
  ::close(inotifyFd);
  inotifyFd = -1;
  std::weak_ptr<State> weak = weak_from_this();
  attemptTimer = MainQueue::Timer(FileWatchRules::rearmDelay, [weak] {
    if (auto self = weak.lock())
      self->start(0);
  });
  scheduleChange();
  return G_SOURCE_REMOVE;
}

void FileWatcher::State::scheduleChange()
{
  std::weak_ptr<State> weak = weak_from_this();
  debounce = MainQueue::Timer(FileWatchRules::debounceDelay, [weak] {
    auto self = weak.lock();
    if (!self || self->stopped || !self->onChange)
      return;
    // A copy: the owner may drop the watcher from inside its callback.
    auto callback = self->onChange;
    callback();
  });
}

FileWatcher::FileWatcher(std::string path, std::function<void()> onChange)
    : state_(std::make_shared<State>(std::move(path), std::move(onChange)))
{
  state_->start(0);
}

FileWatcher::~FileWatcher()
{
  state_->stop();
}

const std::string& FileWatcher::path() const
{
  return state_->path;
}

bool FileWatcher::isWatching() const
{
  return state_->sourceId != 0;
}

} // namespace orza
