// Entry point of the GUI tests: the toolkit is initialised once per process, on the session bus
// that the test command started (tests/run-gui.sh) and on a display of the process's own.

#include "App/GraphicsSetup.h"
#include "Render/WebContext.h"
#include "Support/Translation.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The sanitizer's interface, present only in a build that links it.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
extern "C" void __sanitizer_set_report_path(const char* path) __attribute__((weak));

namespace {

// Under the sanitizer, with ORZA_LEAK_REPORTS naming a folder, the leak check runs once the
// tests are done and writes its report there (as leaks.<pid>) instead of failing the process:
// the toolkit keeps memory of its own that only tests/leak-report.py can tell apart from ours.
// Memory errors still end the process at once and are reported on its standard error.
void reportLeaks()
{
  const char* folder = g_getenv("ORZA_LEAK_REPORTS");
  if (!folder || !__lsan_do_recoverable_leak_check || !__sanitizer_set_report_path)
    return;
  const std::string path = std::string(folder) + "/leaks";
  __sanitizer_set_report_path(path.c_str());
  __lsan_do_recoverable_leak_check();
}

// Test processes run side by side; each gets its own settings, recent files, caches and
// reading places, so one process rewriting the shared recent-files list cannot erase another's
// entries.
void useOwnUserFolders()
{
  const char* scratch = g_getenv("ORZA_TEST_SCRATCH");
  if (!scratch)
    return;
  std::string pattern = std::string(scratch) + "/process-XXXXXX";
  char* folder = g_mkdtemp(pattern.data());
  if (!folder)
    return;
  const std::pair<const char*, const char*> folders[] = {{"config", "XDG_CONFIG_HOME"},
                                                         {"data", "XDG_DATA_HOME"},
                                                         {"cache", "XDG_CACHE_HOME"},
                                                         {"state", "XDG_STATE_HOME"}};
  for (const auto& [name, variable] : folders) {
    std::string path = std::string(folder) + "/" + name;
    g_mkdir_with_parents(path.c_str(), 0700);
    g_setenv(variable, path.c_str(), TRUE);
  }
}

// Test processes that share a display also share its selections: a test that selects text in
// its page takes the primary selection from every other process, and the engine then collapses
// their pages' selections. With ORZA_TEST_OWN_DISPLAY set, each process starts a display server
// of its own, which the kernel stops when the process ends, however it ends.
bool useOwnDisplay()
{
  if (!g_getenv("ORZA_TEST_OWN_DISPLAY"))
    return true;
  int ready[2];
  if (pipe(ready) != 0)
    return false;
  const std::string fd = std::to_string(ready[1]);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0)
    return false;
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
      _exit(1);
    close(ready[0]);
    // The server's output would keep the test's output open after the test ends.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  char c = 0;
  while (read(ready[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(ready[0]);
  if (number.empty()) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return false;
  }
  g_setenv("DISPLAY", (":" + number).c_str(), TRUE);
  // The session's authority file has no cookie for this display, and it needs none.
  g_unsetenv("XAUTHORITY");
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
  testing::InitGoogleTest(&argc, argv);
  if (!listing) {
    useOwnUserFolders();
    if (!useOwnDisplay()) {
      fprintf(stderr, "orza-gui-tests: could not start a display server of its own\n");
      return 1;
    }
    // Windows draw the way the application draws them on this machine; on a machine without
    // a graphics device, GL would compile its shaders on this thread for each new window.
    orza::GraphicsSetup::prepare();
    // The build's catalogues, in the language the environment names (English unless a test
    // process is given LANGUAGE; see tests/CMakeLists.txt).
    orza::Translation::init();
    if (!gtk_init_check()) {
      fprintf(stderr, "orza-gui-tests: no display; run through tests/run-gui.sh\n");
      return 1;
    }
    // The engine's context comes up as the application's does, and its web processes find EGL.
    orza::WebContext::shared();
    orza::GraphicsSetup::restoreDrivers();
    orza::GraphicsSetup::restoreEnvironment();
    adw_init();
  }
  const int failed = RUN_ALL_TESTS();
  if (!listing)
    reportLeaks();
  return failed;
}
