#pragma once
// Helpers shared by the tests: temporary folders, file writing, spinning the main loop.

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace orza::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name
  std::filesystem::path file(std::string_view name) const { return path_ / name; }
  // Writes `bytes` to path() / name, creating folders on the way, and returns the full path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;

private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

// Iterates the default main context until `done` returns true or `seconds` pass; returns the
// last value of `done`.
bool spinUntil(const std::function<bool()>& done, double seconds = 10.0);

// For showing that something did not happen: iterates the default main context until
// `happened` returns true or `bound` seconds pass; true when it never did. A bound is no proof,
// so each caller names its bound and says why it is longer than the slowest way the event
// would still come.
bool neverWithin(double bound, const std::function<bool()>& happened);

// Dispatches every source of the default main context that is ready now, without waiting for
// any: an event the kernel already queued (a file's change, say) reaches its handler.
void dispatchReady();

// Iterates the default main context until a job posted to the main queue now has run. Every
// job posted before it, and every source of default priority or above that was ready then, has
// run by that time.
void waitForPostedJobs();

// Iterates the default main context until a main-queue timer armed now for `seconds` has fired.
// Every main-queue timer armed before it, with no longer a delay, has fired by then: the loop
// runs due timers of one priority in the order they were armed.
void waitOutTimers(double seconds);

// This process and all its descendants, by process id.
std::set<int> processTree();

// The kernel's name for process `pid` (at most 15 characters), or "" once it is gone.
std::string processName(int pid);

// The source tree, for fixtures under tests/ and docs/.
std::filesystem::path sourceDir();

// Whether this build runs under AddressSanitizer, where the largest inputs take minutes.
inline bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

} // namespace orza::test
