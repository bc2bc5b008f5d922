// Entry point of the GUI tests: the toolkit is initialised once per process, on the display
// and session bus that the test command started (tests/run-gui.sh).

#include <adwaita.h>
#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
  testing::InitGoogleTest(&argc, argv);
  if (!listing) {
    if (!gtk_init_check()) {
      fprintf(stderr, "orza-gui-tests: no display; run through tests/run-gui.sh\n");
      return 1;
    }
    adw_init();
  }
  return RUN_ALL_TESTS();
}
