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

// GTK reads the setting once; a browser started for a link must not inherit it.
TEST(GraphicsSetup, TheEnvironmentIsPutBackAfterGTKHasReadIt)
{
  const std::optional<std::string> saved[] = {
      g_getenv("GDK_DEBUG") ? std::optional<std::string>(g_getenv("GDK_DEBUG")) : std::nullopt,
      g_getenv("GSK_RENDERER") ? std::optional<std::string>(g_getenv("GSK_RENDERER"))
                               : std::nullopt,
      g_getenv("LIBGL_ALWAYS_SOFTWARE")
          ? std::optional<std::string>(g_getenv("LIBGL_ALWAYS_SOFTWARE"))
          : std::nullopt,
  };
  g_unsetenv("GDK_DEBUG");
  g_unsetenv("GSK_RENDERER");
  g_setenv("LIBGL_ALWAYS_SOFTWARE", "1", TRUE); // decided for GL off whatever the machine

  GraphicsSetup::prepare();
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "gl-disable");
  GraphicsSetup::restoreEnvironment();
  EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr);

  // The user's own flags are neither replaced nor removed.
  g_setenv("GDK_DEBUG", "misc", TRUE);
  GraphicsSetup::prepare();
  GraphicsSetup::restoreEnvironment();
  EXPECT_STREQ(g_getenv("GDK_DEBUG"), "misc");

  const char* names[] = {"GDK_DEBUG", "GSK_RENDERER", "LIBGL_ALWAYS_SOFTWARE"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i])
      g_setenv(names[i], saved[i]->c_str(), TRUE);
    else
      g_unsetenv(names[i]);
  }
}

} // namespace
} // namespace orza
