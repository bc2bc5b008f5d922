// The real `orza` program as the desktop starts it: one instance per session, the Open dialog
// when there is nothing to open, and the end of the process when its last window closes.
// Every test runs its programs on a private session bus of its own, so tests running side by
// side never meet the same instance.

#include "Render/GRefWebKit.h"
#include "tests/support/TestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orza {
namespace {

std::size_t count(const std::string& text, const std::string& needle)
{
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

class AppProcessTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A bus daemon of this test's own; it prints its address once it listens.
    GErrorPtr error;
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    daemon = adoptGRef(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, GErrorOut(error)));
    ASSERT_TRUE(daemon) << error->message;
    GRef<GObject> lines =
        adoptGRef(G_OBJECT(g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon.get()))));
    GCharPtr line(g_data_input_stream_read_line(G_DATA_INPUT_STREAM(lines.get()), nullptr, nullptr,
                                                GErrorOut(error)));
    ASSERT_TRUE(line) << (error ? error->message : "no address");
    address = line.get();
    for (const char* sub : {"config", "data", "cache", "state"})
      g_mkdir_with_parents(dir.file(sub).c_str(), 0700);
  }

  void TearDown() override
  {
    for (auto& process : running)
      if (!exited(process.get()))
        g_subprocess_force_exit(process.get());
    running.clear();
    if (daemon)
      g_subprocess_force_exit(daemon.get());
  }

  // Starts `orza args…` with its log going to `log` (a file in the test's folder). GLib writes
  // informational messages to standard output, so both streams go there.
  GRef<GSubprocess> start(std::vector<std::string> args, const std::string& log)
  {
    GRef<GObject> launcherObject = adoptGRef(
        G_OBJECT(g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDERR_MERGE))));
    auto* launcher = G_SUBPROCESS_LAUNCHER(launcherObject.get());
    g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", dir.file("config").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", dir.file("data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CACHE_HOME", dir.file("cache").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_STATE_HOME", dir.file("state").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "G_MESSAGES_DEBUG", "orza-app orza-render", TRUE);
    g_subprocess_launcher_set_stdout_file_path(launcher, dir.file(log).c_str());
    // Under the sanitizer's leak check (see GuiTestMain.cpp), the application checks for
    // leaks as it exits and writes the report beside the tests' own, where memory errors are
    // found as well; the exit status stays that of the application.
    if (const char* reports = g_getenv("ORZA_LEAK_REPORTS")) {
      const char* options = g_getenv("ASAN_OPTIONS");
      const std::string appOptions = std::string(options ? options : "") +
                                     ":leak_check_at_exit=1:exitcode=0:log_path=" + reports +
                                     "/app";
      g_subprocess_launcher_setenv(launcher, "ASAN_OPTIONS", appOptions.c_str(), TRUE);
    }
    std::string program = std::string(ORZA_BINARY_DIR) + "/orza";
    std::vector<const char*> argv{program.c_str()};
    for (const auto& a : args)
      argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GErrorPtr error;
    GRef<GSubprocess> process =
        adoptGRef(g_subprocess_launcher_spawnv(launcher, argv.data(), GErrorOut(error)));
    EXPECT_TRUE(process) << (error ? error->message : "");
    if (process)
      running.push_back(process);
    return process;
  }

  std::string logOf(const std::string& log) const
  {
    return std::filesystem::exists(dir.file(log)) ? test::readFile(dir.file(log)) : "";
  }

  static bool exited(GSubprocess* process)
  {
    return g_subprocess_get_identifier(process) == nullptr;
  }

  // Waits for the process to end, running the main loop so its exit is noticed. The wait's
  // answer may come after this gave up, so what it writes into lives until then.
  static bool waitForExit(GSubprocess* process, double seconds)
  {
    auto done = std::make_shared<bool>(false);
    g_subprocess_wait_async(
        process, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
          std::unique_ptr<std::shared_ptr<bool>> out(static_cast<std::shared_ptr<bool>*>(data));
          **out = true;
        },
        new std::shared_ptr<bool>(done));
    return test::spinUntil([&] { return *done; }, seconds);
  }

  // Calls `method` of the org.gtk.Actions interface that GTK exports for the instance's window
  // number `id`; null when the call failed (with the reason in `error`).
  GRef<GVariant> callWindowActions(int id, const char* method, GVariant* parameters,
                                   GErrorPtr& error)
  {
    GRef<GDBusConnection> connection = adoptGRef(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, GErrorOut(error)));
    if (!connection)
      return nullptr;
    std::string path = "/app/orza/Orza/window/" + std::to_string(id);
    return adoptGRef(g_dbus_connection_call_sync(
        connection.get(), "app.orza.Orza", path.c_str(), "org.gtk.Actions", method, parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, GErrorOut(error)));
  }

  // Activates the window action `name` of the instance's window number `id` over the bus, the
  // way GTK exports every application window's actions.
  bool activateWindowAction(int id, const char* name)
  {
    GErrorPtr error;
    GRef<GVariant> reply = callWindowActions(
        id, "Activate", g_variant_new("(sava{sv})", name, nullptr, nullptr), error);
    if (error)
      ADD_FAILURE() << "window " << id << ": " << error->message;
    return reply != nullptr;
  }

  // Activates the application action `name` over the bus, as GTK exports it.
  bool activateAppAction(const char* name)
  {
    GErrorPtr error;
    GRef<GDBusConnection> connection = adoptGRef(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, GErrorOut(error)));
    GRef<GVariant> reply;
    if (connection)
      reply = adoptGRef(g_dbus_connection_call_sync(
          connection.get(), "app.orza.Orza", "/app/orza/Orza", "org.gtk.Actions", "Activate",
          g_variant_new("(sava{sv})", name, nullptr, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, GErrorOut(error)));
    if (error)
      ADD_FAILURE() << name << ": " << error->message;
    return !error;
  }

  // Whether the instance still has its window number `id`.
  bool windowExists(int id)
  {
    GErrorPtr error;
    return callWindowActions(id, "List", nullptr, error) != nullptr;
  }

  // Whether the contents show in the instance's window number `id`, as its "contents-visible"
  // action says over the bus; nullopt when that cannot be read.
  std::optional<bool> contentsShown(int id)
  {
    GErrorPtr error;
    GRef<GVariant> reply =
        callWindowActions(id, "Describe", g_variant_new("(s)", "contents-visible"), error);
    if (!reply)
      return std::nullopt;
    gboolean enabled = FALSE;
    const char* signature = nullptr;
    GVariantIter* states = nullptr;
    g_variant_get(reply.get(), "((b&gav))", &enabled, &signature, &states);
    std::optional<bool> shown;
    if (GVariant* state = g_variant_iter_next_value(states)) {
      GRef<GVariant> value = adoptGRef(g_variant_get_variant(state));
      if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN))
        shown = g_variant_get_boolean(value.get());
      g_variant_unref(state);
    }
    g_variant_iter_free(states);
    return shown;
  }

  // An instance that quits with its last window is gone a tenth of a second after it; showing
  // that it does not quit takes a wait many times as long, with room for the sanitizer's leak
  // check at exit and a loaded machine.
  static constexpr double kWouldHaveQuit = 3.0;

  test::TempDir dir;
  GRef<GSubprocess> daemon;
  std::string address;
  std::vector<GRef<GSubprocess>> running;
};

TEST_F(AppProcessTest, ASecondInvocationOpensInTheRunningInstanceWhichQuitsAfterItsLastWindow)
{
  auto first = dir.write("first.md", "# First\n\nThe first document.\n");
  auto second = dir.write("second.md", "# Second\n\nThe second document.\n");

  GRef<GSubprocess> primary = start({first.string()}, "primary.log");
  ASSERT_TRUE(primary);
  ASSERT_TRUE(test::spinUntil([&] { return count(logOf("primary.log"), "rendered ") == 1; }, 60))
      << logOf("primary.log");
  EXPECT_EQ(count(logOf("primary.log"), " launching"), 1u);

  // The second program hands its file to the first and ends at once, without starting up.
  GRef<GSubprocess> remote = start({second.string()}, "remote.log");
  ASSERT_TRUE(remote);
  ASSERT_TRUE(waitForExit(remote.get(), 30));
  EXPECT_TRUE(g_subprocess_get_if_exited(remote.get()));
  EXPECT_EQ(g_subprocess_get_exit_status(remote.get()), 0);
  EXPECT_EQ(count(logOf("remote.log"), " launching"), 0u) << logOf("remote.log");
  ASSERT_TRUE(test::spinUntil([&] { return count(logOf("primary.log"), "rendered ") == 2; }, 60))
      << logOf("primary.log");

  // Closing one window leaves the application running; closing the last one ends it.
  ASSERT_TRUE(activateWindowAction(1, "close"));
  ASSERT_TRUE(test::spinUntil([&] { return !windowExists(1); }, 20)) << "the window stayed";
  EXPECT_FALSE(waitForExit(primary.get(), kWouldHaveQuit));
  ASSERT_TRUE(activateWindowAction(2, "close"));
  ASSERT_TRUE(waitForExit(primary.get(), 20));
  EXPECT_TRUE(g_subprocess_get_if_exited(primary.get()));
  EXPECT_EQ(g_subprocess_get_exit_status(primary.get()), 0);
}

// What a window of a document leaves behind outlives the process: the next run's window of the
// same file opens with its zoom and contents, whatever the preferences say for new windows.
TEST_F(AppProcessTest, ADocumentsZoomAndContentsComeBackInTheNextRun)
{
  auto document = dir.write("kept.md", "# Kept\n\nA document read twice.\n");
  const std::string canonical = std::filesystem::canonical(document).string();
  const auto store = dir.file("state/orza/reading-places");

  GRef<GSubprocess> first = start({document.string()}, "first.log");
  ASSERT_TRUE(first);
  ASSERT_TRUE(test::spinUntil([&] { return count(logOf("first.log"), "rendered ") == 1; }, 60))
      << logOf("first.log");
  ASSERT_EQ(contentsShown(1), true);
  ASSERT_TRUE(activateWindowAction(1, "toggle-toc"));
  ASSERT_TRUE(activateWindowAction(1, "zoom-in"));
  ASSERT_TRUE(activateWindowAction(1, "close"));
  ASSERT_TRUE(waitForExit(first.get(), 20));
  // Written before the process ended, though the write runs off the main thread.
  const std::string written = std::filesystem::exists(store) ? test::readFile(store) : "";
  EXPECT_NE(written.find(canonical + "\t1.1\t0\t"), std::string::npos) << written;

  // New windows would show the contents at actual size again.
  std::filesystem::create_directories(dir.file("config/orza"));
  {
    std::ofstream prefs(dir.file("config/orza/preferences.ini"));
    prefs << "[Orza]\nTOCVisible=true\nPageZoom=1.0\n";
  }
  GRef<GSubprocess> second = start({document.string()}, "second.log");
  ASSERT_TRUE(second);
  ASSERT_TRUE(test::spinUntil([&] { return count(logOf("second.log"), "rendered ") == 1; }, 60))
      << logOf("second.log");
  EXPECT_EQ(contentsShown(1), false);
  ASSERT_TRUE(activateWindowAction(1, "close"));
  ASSERT_TRUE(waitForExit(second.get(), 20));
  EXPECT_NE(test::readFile(store).find(canonical + "\t1.1\t0\t"), std::string::npos);
}

// Quit, the end of the session and the signals close the windows without asking them; the next
// window must still open at the size of the one the reader had, as after closing the window.
TEST_F(AppProcessTest, EveryWayOutKeepsTheWindowSize)
{
  auto document = dir.write("sized.md", "# Sized\n\nA window of its own size.\n");
  const auto preferences = dir.file("config/orza/preferences.ini");
  struct Way {
    const char* name;
    std::function<void(GSubprocess*)> leave;
  };
  const Way ways[] = {
      {"Quit", [&](GSubprocess*) { activateAppAction("quit"); }},
      {"the last window closed", [&](GSubprocess*) { activateWindowAction(1, "close"); }},
      {"the session's end (SIGTERM)",
       [](GSubprocess* process) { g_subprocess_send_signal(process, SIGTERM); }},
      {"the terminal closed (SIGHUP)",
       [](GSubprocess* process) { g_subprocess_send_signal(process, SIGHUP); }},
  };
  int run = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string log = "sized" + std::to_string(++run) + ".log";
    dir.write("config/orza/preferences.ini", "[ORZADocumentWindow]\nWidth=700\nHeight=540\n");
    GRef<GSubprocess> process = start({document.string()}, log);
    ASSERT_TRUE(process);
    ASSERT_TRUE(test::spinUntil([&] { return count(logOf(log), "rendered ") == 1; }, 60))
        << logOf(log);
    // The window opened at the stored size; only what it writes as it goes can bring it back.
    std::filesystem::remove(preferences);
    way.leave(process.get());
    ASSERT_TRUE(waitForExit(process.get(), 30));
    EXPECT_TRUE(g_subprocess_get_if_exited(process.get()));
    const std::string stored =
        std::filesystem::exists(preferences) ? test::readFile(preferences) : "";
    EXPECT_NE(stored.find("Width=700"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Height=540"), std::string::npos) << stored;
  }
}

TEST_F(AppProcessTest, WithoutAFileTheOpenDialogAppearsAndKeepsTheApplicationAlive)
{
  GRef<GSubprocess> process = start({}, "dialog.log");
  ASSERT_TRUE(process);
  const std::string pid = g_subprocess_get_identifier(process.get());

  // The dialog is an X toplevel titled "Open" belonging to the program.
  auto dialogShown = [&] {
    char* out = nullptr;
    int status = 0;
    if (!g_spawn_command_line_sync("xwininfo -root -tree", &out, nullptr, &status, nullptr) ||
        status != 0) {
      g_free(out);
      return false;
    }
    std::string tree = out ? out : "";
    g_free(out);
    return tree.find("\"Open\"") != std::string::npos;
  };
  ASSERT_TRUE(test::spinUntil(dialogShown, 60)) << logOf("dialog.log");
  // No window of its own exists, yet the application stays up while the dialog is shown.
  EXPECT_FALSE(waitForExit(process.get(), kWouldHaveQuit));
  // Other tests share the display; a tree that changed while it was read is read again.
  EXPECT_TRUE(test::spinUntil(dialogShown, 10));
  EXPECT_EQ(count(logOf("dialog.log"), "rendered "), 0u);
}

} // namespace
} // namespace orza
