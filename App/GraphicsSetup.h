#pragma once
// How GTK draws Orza's windows. Where the machine has no graphics device, GL is Mesa's
// software rasteriser: GDK then spends a few hundred milliseconds bringing it up when the
// display opens, and the GL renderer compiles its shaders on the CPU when the first window is
// realised (over a second with an empty shader cache). A document page gains nothing from it,
// so on such machines GL is turned off and GTK paints with cairo. A machine with a device
// keeps GTK's own choice, and so does a user who chose a renderer or GDK debug flags.
//
// The web engine brings the same rasteriser up twice more on the way to the first page: once
// in this process as its context is made, and once in the web process, whose GTK opens the
// display with GL as well. Neither paints with it (pages are drawn on the CPU and handed over
// in shared memory), and each costs 50 to 150 ms before the web process can show anything.
// Where GL is turned off, the engine's context is made with no EGL driver to find (an empty
// vendor list for libglvnd), and the first web process inherits GTK's setting.
//
// Pure: no GTK header. The decision is made from plain facts so tests can drive every case.

#include <optional>
#include <string>

namespace orza::GraphicsSetup {

struct Facts {
  std::optional<std::string> gskRenderer;         // GSK_RENDERER
  std::optional<std::string> gdkDebug;            // GDK_DEBUG
  std::optional<std::string> libglAlwaysSoftware; // LIBGL_ALWAYS_SOFTWARE
  bool hasGraphicsDevice = false; // a DRM card or render node, or the NVIDIA driver's device
};

// True when GTK should not use GL at all.
bool shouldDisableGL(const Facts& facts);

// The facts of this process and machine.
Facts probe();

// Called by main before GTK opens the display: when shouldDisableGL(probe()), sets GDK_DEBUG
// for GTK to read while it initialises, and hides the EGL drivers (where the user named none).
// Main thread, before any other thread exists.
void prepare();

// Called once the web engine's context exists: shows the EGL drivers again, which the web
// process cannot start without. Before the first web view is made.
void restoreDrivers();

// Called once GTK is initialised (it reads GDK_DEBUG once) and the first web process has
// started with it: puts the environment back as it was, so the programs Orza starts (a browser
// for a link, the file manager) do not inherit the setting. Does nothing when prepare()
// changed nothing.
void restoreEnvironment();

} // namespace orza::GraphicsSetup
