#include "App/GraphicsSetup.h"

#include <glib.h>

#include <string_view>
#include <utility>

namespace orza::GraphicsSetup {

namespace {

constexpr const char* kDebugVariable = "GDK_DEBUG";
constexpr const char* kDisableGL = "gl-disable";
// libglvnd's list of EGL vendor files; a list naming no usable file leaves EGL without a driver,
// and every EGL call then fails at once.
constexpr const char* kVendorsVariable = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* kNoVendors = "/dev/null";

// Set by prepare() on the main thread before GTK starts; each is read once by its restore.
bool gChangedEnvironment = false;
bool gHidDrivers = false;

std::optional<std::string> variable(const char* name)
{
  const char* value = g_getenv(name);
  if (!value)
    return std::nullopt;
  return std::string(value);
}

bool isTrue(const std::optional<std::string>& value)
{
  // Mesa reads the variable as a boolean: unset, empty, "0" and "false" leave hardware on.
  return value && !value->empty() && *value != "0" &&
         g_ascii_strcasecmp(value->c_str(), "false") != 0;
}

bool hasDeviceNode()
{
  if (g_file_test("/dev/nvidiactl", G_FILE_TEST_EXISTS))
    return true;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir)
    return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    const std::string_view entry(name);
    if (entry.starts_with("card") || entry.starts_with("renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

} // namespace

bool shouldDisableGL(const Facts& facts)
{
  // Any explicit choice, even an empty one, is the user's or a test harness's to make.
  if (facts.gskRenderer || facts.gdkDebug)
    return false;
  if (isTrue(facts.libglAlwaysSoftware))
    return true;
  return !facts.hasGraphicsDevice;
}

Facts probe()
{
  Facts facts;
  facts.gskRenderer = variable("GSK_RENDERER");
  facts.gdkDebug = variable(kDebugVariable);
  facts.libglAlwaysSoftware = variable("LIBGL_ALWAYS_SOFTWARE");
  facts.hasGraphicsDevice = hasDeviceNode();
  return facts;
}

void prepare()
{
  if (gChangedEnvironment || !shouldDisableGL(probe()))
    return;
  g_setenv(kDebugVariable, kDisableGL, TRUE);
  gChangedEnvironment = true;
  if (!g_getenv(kVendorsVariable)) {
    g_setenv(kVendorsVariable, kNoVendors, TRUE);
    gHidDrivers = true;
  }
}

void restoreDrivers()
{
  if (std::exchange(gHidDrivers, false))
    g_unsetenv(kVendorsVariable);
}

void restoreEnvironment()
{
  if (!gChangedEnvironment)
    return;
  // prepare() only ever sets the variable where it was unset.
  g_unsetenv(kDebugVariable);
  gChangedEnvironment = false;
}

} // namespace orza::GraphicsSetup
