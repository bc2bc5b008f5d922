/*
 * Checks when GL is switched off, and how the environment changes made for that are undone. The
 * first test feeds made-up facts to the decision; the second calls prepare, restoreDrivers and
 * restoreEnvironment in that order and reads the environment between them. The whole test process
 * shares that environment, so the second test saves four variables first and puts them back at the
 * end.
 */
#include "App/GraphicsSetup.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <optional>
#include <string>

namespace orza {
namespace {

using GraphicsSetup::Facts;

TEST(GraphicsSetup, GLIsTurnedOffOnlyWithoutADeviceAndWithoutAnExplicitChoice)
{
  struct Case {
    const char* what;
    Facts facts;
    bool disable;
  };
  // Facts in order: the renderer choice, the debug flags, the software GL variable, and whether
  // there is a device. An empty renderer still counts as a choice, while an empty software
  // variable forces nothing.
  const Case cases[] = {
      {"no device: software GL", {std::nullopt, std::nullopt, std::nullopt, false}, true},
      {"a device", {std::nullopt, std::nullopt, std::nullopt, true}, false},
      {"the user chose a renderer", {"gl", std::nullopt, std::nullopt, false}, false},
      {"the user chose cairo", {"cairo", std::nullopt, std::nullopt, false}, false},
      {"the user set debug flags", {std::nullopt, "gl-glx", std::nullopt, false}, false},
      {"an empty choice is still a choice", {"", std::nullopt, std::nullopt, false}, false},
      {"software forced on a device", {std::nullopt, std::nullopt, "1", true}, true},
      {"software forced, spelled true", {std::nullopt, std::nullopt, "true", true}, true},
      {"software explicitly off", {std::nullopt, std::nullopt, "0", true}, false},
      {"software off, spelled false", {std::nullopt, std::nullopt, "FALSE", true}, false},
      {"software variable empty", {std::nullopt, std::nullopt, "", true}, false},
      {"forced software, but a renderer chosen", {"ngl", std::nullopt, "1", false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GraphicsSetup::shouldDisableGL(c.facts), c.disable);
  }
}

// GTK reads the setting once and the engine looks for its EGL driver once; the web process
// needs the driver, and a browser started for a link must inherit neither.
TEST(GraphicsSetup, TheEnvironmentIsPutBackInTwoSteps)
{
  const char* names[] = {"GDK_DEBUG", "GSK_RENDERER", "LIBGL_ALWAYS_SOFTWARE",
                         "__EGL_VENDOR_LIBRARY_FILENAMES"};
  // The optional tells an unset variable from an empty one, so the last loop knows whether to set
  // or unset it.
  std::optional<std::string> saved[4];
  for (int i = 0; i < 4; ++i)
    if (const char* value = g_getenv(names[i]))
      saved[i] = value;
  // An inherited debug flag or renderer would count as the user's choice and keep GL on.
  g_unsetenv("GDK_DEBUG");
  g_unsetenv("GSK_RENDERER");
  g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
  g_setenv("LIBGL_ALWAYS_SOFTWARE", "1", TRUE); // decided for GL off whatever the machine

  GraphicsSetup::prepare();
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "gl-disable");
  EXPECT_STREQ(g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), "/dev/null");
  GraphicsSetup::restoreDrivers();
  EXPECT_EQ(g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), nullptr);
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "gl-disable"); // still there for the first web process
  GraphicsSetup::restoreEnvironment();
  EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr);

  // The user's own flags and vendor list are neither replaced nor removed.
  g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/etc/mine.json", TRUE);
  // LIBGL_ALWAYS_SOFTWARE is still 1, so GL is decided off again, yet the vendor list already set
  // stays as it is.
  GraphicsSetup::prepare();
  GraphicsSetup::restoreDrivers();
  EXPECT_STREQ(g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), "/etc/mine.json");
  GraphicsSetup::restoreEnvironment();
  g_setenv("GDK_DEBUG", "misc", TRUE);
  GraphicsSetup::prepare();
  GraphicsSetup::restoreDrivers();
  GraphicsSetup::restoreEnvironment();
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "misc");
  EXPECT_STREQ(g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), "/etc/mine.json");

  // The checks above are EXPECTs, which carry on after a failure, so this loop still runs and
  // later tests get their environment back.
  for (int i = 0; i < 4; ++i) {
    if (saved[i])
      g_setenv(names[i], saved[i]->c_str(), TRUE);
    else
      g_unsetenv(names[i]);
  }
}

} // namespace
} // namespace orza
