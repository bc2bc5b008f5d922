#include "Support/ReadingPlaceStore.h"

#include "Support/GRef.h"
#include "Support/RegularFile.h"
#include "Support/WorkQueue.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <condition_variable>
#include <mutex>

namespace orza::ReadingPlaceStore {

namespace {

// 500 entries of long paths stay far below this; a bigger file is not one this program wrote.
constexpr std::uint64_t kLargestStore = 4 * 1024 * 1024;

// The table, on the main thread.
struct Table {
  std::optional<std::string> folderOverride;
  std::optional<ReadingPlaceTable> loaded;
};

Table& table()
{
  static Table shared;
  return shared;
}

// What the writer shares with the main thread, under its mutex.
struct Writer {
  std::mutex mutex;
  std::condition_variable idle;
  // The newest text not written yet, with the folder it goes to.
  std::optional<std::pair<std::string, std::string>> waiting;
  bool running = false;
};

// Lives for the process: a write may still run while the process ends.
Writer& writer()
{
  static Writer* shared = new Writer;
  return *shared;
}

std::string folder()
{
  if (table().folderOverride)
    return *table().folderOverride;
  return std::string(g_get_user_state_dir()) + "/orza";
}

std::string pathIn(const std::string& folder)
{
  return folder + "/reading-places";
}

ReadingPlaceTable& loaded()
{
  Table& t = table();
  if (!t.loaded) {
    RegularFile::Options options;
    options.maxBytes = kLargestStore;
    RegularFile::Result file = RegularFile::read(storePath(), options);
    t.loaded = file.ok() ? ReadingPlaceTable::parse(file.bytes) : ReadingPlaceTable();
  }
  return *t.loaded;
}

void write(const std::string& folder, const std::string& text)
{
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return;
  // Written to a temporary file beside the store and renamed over it, so a reader or a crash
  // never meets half a store.
  g_file_set_contents_full(pathIn(folder).c_str(), text.data(), static_cast<gssize>(text.size()),
                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

// On the work queue: writes whatever is waiting until nothing is.
void drain()
{
  Writer& w = writer();
  for (;;) {
    std::pair<std::string, std::string> next;
    {
      std::lock_guard lock(w.mutex);
      if (!w.waiting) {
        w.running = false;
        w.idle.notify_all();
        return;
      }
      next = std::move(*w.waiting);
      w.waiting.reset();
    }
    write(next.first, next.second);
  }
}

} // namespace

std::optional<DocumentView> find(const std::string& path)
{
  if (const DocumentView* view = loaded().find(path))
    return *view;
  return std::nullopt;
}

void remember(const std::string& path, const DocumentView& view)
{
  ReadingPlaceTable& places = loaded();
  places.remember(path, view);
  Writer& w = writer();
  bool start = false;
  {
    std::lock_guard lock(w.mutex);
    w.waiting.emplace(folder(), places.serialize());
    start = !w.running;
    w.running = true;
  }
  if (start)
    WorkQueue::submit(drain);
}

void flush()
{
  Writer& w = writer();
  std::unique_lock lock(w.mutex);
  w.idle.wait(lock, [&] { return !w.running; });
}

std::string storePath()
{
  return pathIn(folder());
}

void setStoreFolderForTesting(std::optional<std::string> folder)
{
  flush();
  table().folderOverride = std::move(folder);
  table().loaded.reset();
}

} // namespace orza::ReadingPlaceStore
