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
#include <map>
#include <vector>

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

// One inotify instance for the whole process. Each instance is a descriptor and counts against
// a small per-user limit (128 by default, shared with every other program of the session), so
// an instance per window would leave windows unwatched once many documents are open. The
// kernel gives one watch descriptor per inode and instance; watchers of the same inode (hard
// links) share it, and it is removed when the last of them lets go. Events still queued for a
// descriptor nobody holds are dropped; the kernel hands out descriptors cyclically, so a number
// is not given to a new watch soon after its watch went away.
class InotifyHub {
public:
  // Called with the watch descriptor the events came for, so a holder that has moved on to
  // another descriptor in the meantime can tell.
  using Delivery = std::function<void(int wd, std::uint32_t events)>;

  static InotifyHub& shared()
  {
    static InotifyHub* hub = new InotifyHub; // lives as long as the process
    return *hub;
  }

  // The watch descriptor, or -1.
  int add(const std::string& path, const void* owner, Delivery deliver)
  {
    if (!open())
      return -1;
    int wd = inotify_add_watch(fd_, path.c_str(), watchedMask);
    if (wd < 0)
      return -1;
    watchers_[wd][owner] = std::move(deliver);
    return wd;
  }

  void remove(int wd, const void* owner)
  {
    auto found = watchers_.find(wd);
    if (found == watchers_.end())
      return;
    found->second.erase(owner);
    if (found->second.empty()) {
      watchers_.erase(found);
      // Fails harmlessly when the kernel already dropped the watch (file deleted, unmounted).
      inotify_rm_watch(fd_, wd);
    }
  }

private:
  bool open()
  {
    if (fd_ >= 0)
      return true;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
      return false;
    g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd_, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP),
        [](int, GIOCondition condition, gpointer data) {
          return static_cast<InotifyHub*>(data)->dispatch(condition);
        },
        this, nullptr);
    return true;
  }

  gboolean dispatch(GIOCondition condition)
  {
    std::map<int, std::uint32_t> batches;
    bool overflow = false;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
      ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR)
        continue;
      if (length <= 0)
        break;
      for (char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(at);
        at += sizeof(struct inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW)
          overflow = true;
        // Events that carry a name concern an entry inside a folder: the path was a folder
        // when it was watched, and nothing inside it is the document.
        else if (event->len == 0 || (event->mask & IN_IGNORED))
          batches[event->wd] |= translate(event->mask);
      }
    }

    const bool broken = condition & (G_IO_ERR | G_IO_HUP);
    if (overflow || broken) {
      // Lost events, or an instance that died, concern every watched file.
      for (auto& [wd, owners] : watchers_)
        batches[wd] |= broken ? FileWatchRules::WatchRemoved : FileWatchRules::Overflow;
    }
    // Deliveries add and remove watches, so they run from a copy.
    std::vector<std::pair<int, std::pair<Delivery, std::uint32_t>>> calls;
    for (auto& [wd, events] : batches)
      if (auto found = watchers_.find(wd); found != watchers_.end())
        for (auto& [owner, deliver] : found->second)
          calls.push_back({wd, {deliver, events}});
    if (broken) {
      // The next watch opens a fresh instance.
      watchers_.clear();
      ::close(fd_);
      fd_ = -1;
    }
    for (auto& [wd, call] : calls)
      call.first(wd, call.second);
    return broken ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  int fd_ = -1;
  std::map<int, std::map<const void*, Delivery>> watchers_;
};

} // namespace

// Everything lives on the main thread. The timers' jobs and the hub's deliveries hold the state
// weakly.
struct FileWatcher::State : std::enable_shared_from_this<FileWatcher::State> {
  State(std::string p, std::function<void()> c) : path(std::move(p)), onChange(std::move(c)) {}
  ~State() { stop(); }

  void start(int attempt);
  bool arm();
  void disarm();
  void stop();
  void scheduleChange();
  void onEvents(int wd, std::uint32_t events);

  std::string path;
  std::function<void()> onChange;
  int watchDescriptor = -1;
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

// The path is looked up before and after the watch is added: when both name the same inode,
// that is the inode being watched, even if another program replaced the file at that very
// moment.
bool FileWatcher::State::arm()
{
  auto& hub = InotifyHub::shared();
  std::weak_ptr<State> weak = weak_from_this();
  for (int tries = 0; tries < 3; ++tries) {
    Identity before, after;
    if (!identityOf(path, before))
      return false;
    int wd = hub.add(path, this, [weak](int wd, std::uint32_t events) {
      if (auto self = weak.lock(); self && self->watchDescriptor == wd)
        self->onEvents(wd, events);
    });
    if (wd < 0)
      return false;
    if (identityOf(path, after) && before == after) {
      watchDescriptor = wd;
      watched = after;
      return true;
    }
    hub.remove(wd, this);
  }
  return false;
}

void FileWatcher::State::disarm()
{
  if (watchDescriptor >= 0) {
    InotifyHub::shared().remove(watchDescriptor, this);
    watchDescriptor = -1;
  }
}

void FileWatcher::State::stop()
{
  stopped = true;
  attemptTimer.cancel();
  debounce.cancel();
  disarm();
}

void FileWatcher::State::onEvents(int, std::uint32_t events)
{
  bool stillWatched = true;
  if (FileWatchRules::needsIdentityCheck(events)) {
    Identity now;
    stillWatched = identityOf(path, now) && now == watched;
  }

  switch (FileWatchRules::react(events, stillWatched)) {
  case FileWatchRules::Reaction::None:
    return;
  case FileWatchRules::Reaction::Change:
    scheduleChange();
    return;
  case FileWatchRules::Reaction::Rearm:
    break;
  }

  disarm();
  std::weak_ptr<State> weak = weak_from_this();
  attemptTimer = MainQueue::Timer(FileWatchRules::rearmDelay, [weak] {
    if (auto self = weak.lock())
      self->start(0);
  });
  scheduleChange();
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
  return state_->watchDescriptor >= 0;
}

} // namespace orza
