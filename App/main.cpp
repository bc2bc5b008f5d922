// orza [FILE…]: the viewer's entry point.

#include "App/AppDelegate.h"

#include <glib.h>

#include <dirent.h>
#include <string_view>
#include <unistd.h>

namespace {

// A GPU render node this process may open; without one, GL can only be software.
bool hasGPURenderNode()
{
  DIR* dri = opendir("/dev/dri");
  if (!dri)
    return false;
  bool found = false;
  while (dirent* entry = readdir(dri))
    if (std::string_view(entry->d_name).starts_with("renderD") &&
        faccessat(dirfd(dri), entry->d_name, R_OK | W_OK, 0) == 0)
      found = true;
  closedir(dri);
  return found;
}

} // namespace

int main(int argc, char** argv)
{
  // Where GL is software, GTK's GL renderer keeps every window's textures in this process's
  // heap (about 100 MB more than cairo for one window) and draws no faster, so GTK's own
  // software renderer is used. Read when the first window is realised; an explicit choice wins.
  if (!g_getenv("GSK_RENDERER") && (!hasGPURenderNode() || g_getenv("LIBGL_ALWAYS_SOFTWARE")))
    g_setenv("GSK_RENDERER", "cairo", FALSE);
  return orza::AppDelegate::run(argc, argv);
}
