// Entry point of the GUI tests: the toolkit is initialised once per process, on the display
// and session bus that the test command started (tests/run-gui.sh).

#include "App/GraphicsSetup.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Test processes run side by side; each gets its own settings, recent files and caches, so
// one process rewriting the shared recent-files list cannot erase another's entries.
void useOwnUserFolders()
{
  const char* scratch = g_getenv("ORZA_TEST_SCRATCH");
  if (!scratch)
    return;
  std::string pattern = std::string(scratch) + "/process-XXXXXX";
  char* folder = g_mkdtemp(pattern.data());
  if (!folder)
    return;
  for (const char* name : {"config", "data", "cache"}) {
    std::string path = std::string(folder) + "/" + name;
    g_mkdir_with_parents(path.c_str(), 0700);
    std::string variable = std::string("XDG_") +
                           (std::strcmp(name, "config") == 0 ? "CONFIG"
                            : std::strcmp(name, "data") == 0 ? "DATA"
                                                             : "CACHE") +
                           "_HOME";
    g_setenv(variable.c_str(), path.c_str(), TRUE);
  }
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
    // Windows draw the way the application draws them on this machine; on a machine without
    // a graphics device, GL would compile its shaders on this thread for each new window.
    orza::GraphicsSetup::prepare();
    if (!gtk_init_check()) {
      fprintf(stderr, "orza-gui-tests: no display; run through tests/run-gui.sh\n");
      return 1;
    }
    orza::GraphicsSetup::restoreEnvironment();
    adw_init();
  }
  return RUN_ALL_TESTS();
}
