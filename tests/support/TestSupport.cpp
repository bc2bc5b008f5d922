/*
 * Gives tests scratch folders, bounded waits on the default GLib main context and a look at
 * running processes through /proc. The waits rest on spinUntil, which runs the loop on the calling
 * thread and tests a condition between iterations. The posted-job and timer waits hand it a flag
 * that a main-queue callback sets.
 */
#include "tests/support/TestSupport.h"

#include "Support/MainQueue.h"

#include <glib.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace orza::test {

TempDir::TempDir()
{
  GError* error = nullptr;
  char* made = g_dir_make_tmp("orza-test-XXXXXX", &error);
  if (!made) {
    // The message is copied out first, because g_clear_error frees the string it points into.
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot make a temporary folder: " + message);
  }
  path_ = made;
  g_free(made);
}

TempDir::~TempDir()
{
  std::error_code ignored;
  // Restore permissions that a test may have taken away, so everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Owner rights are added before the increment descends into the entry, so a folder a test
    // locked can still be entered. Links are skipped because permissions follows them and would
    // change a target that may lie outside the folder.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

// The name must be relative, since joining an absolute path would replace path_. An existing file
// is overwritten.
std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const
{
  auto target = path_ / name;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + target.string());
  return target;
}

// A file that cannot be opened reads as an empty string, just as an empty file does.
std::string readFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool spinUntil(const std::function<bool()>& done, double seconds)
{
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (!done()) {
    if (g_get_monotonic_time() >= deadline)
      return done();
    // Wake at least every 10 ms so the deadline is honoured even when nothing happens.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // Another source may have ended the iteration before the tick fired, so it is removed here;
    // otherwise each pass would leave one more timer behind.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

bool neverWithin(double bound, const std::function<bool()>& happened)
{
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(bound * 1e6);
  bool seen = false;
  // The predicate also ends the wait at its own deadline, so the answer is kept in seen. The extra
  // second lets that deadline come first: a bound of 2 gives spinUntil 3.
  spinUntil(
      [&] {
        seen = happened();
        return seen || g_get_monotonic_time() >= deadline;
      },
      bound + 1.0);
  return !seen;
}

void dispatchReady()
{
  // Bounded, for a source that is ready again each time it has run.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

void waitForPostedJobs()
{
  // The flag is shared with the job, which may still run after this function has timed out and
  // returned.
  auto ran = std::make_shared<bool>(false);
  MainQueue::post([ran] { *ran = true; });
  spinUntil([&] { return *ran; }, 60);
}

void waitOutTimers(double seconds)
{
  auto fired = std::make_shared<bool>(false);
  MainQueue::after(seconds, [fired] { *fired = true; });
  spinUntil([&] { return *fired; }, seconds + 60);
}

std::set<int> processTree()
{
  std::set<int> tree{static_cast<int>(getpid())};
  bool grew = true;
  // A child can be listed before its parent, so /proc is read again until a whole pass adds
  // nothing.
  while (grew) {
    grew = false;
    DIR* proc = opendir("/proc");
    if (!proc)
      break;
    while (dirent* entry = readdir(proc)) {
      int pid = std::atoi(entry->d_name);
      if (pid <= 0 || tree.count(pid))
        continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The process name stands in parentheses and may itself hold spaces or parentheses, so
      // fields are counted from the last one: "42 (a) b) S 7" yields status S and parent 7. A
      // process that has gone gives an empty line and is skipped.
      size_t close = line.rfind(')');
      if (close == std::string::npos)
        continue;
      std::istringstream fields(line.substr(close + 2));
      char status;
      int parent = 0;
      fields >> status >> parent;
      if (tree.count(parent)) {
        tree.insert(pid);
        grew = true;
      }
    }
    closedir(proc);
  }
  return tree;
}

std::string processName(int pid)
{
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::filesystem::path sourceDir()
{
  return ORZA_SOURCE_DIR;
}

} // namespace orza::test
