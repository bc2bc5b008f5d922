// The real desktop services, against the private session bus and GIO's own application
// database: a file manager that this test plays on the bus, and a viewer application that the
// test installs for a content type no one else uses.

#include "Desktop/SystemDesktopServices.h"
#include "Support/GRef.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace orza {
namespace {

namespace fs = std::filesystem;

constexpr char fileManagerXML[] = R"(
<node>
  <interface name='org.freedesktop.FileManager1'>
    <method name='ShowItems'>
      <arg type='as' name='URIs' direction='in'/>
      <arg type='s' name='StartupId' direction='in'/>
    </method>
  </interface>
</node>)";

// Registered on the bus for as long as it lives, so no call or name event reaches it after.
struct FileManager {
  std::vector<std::string> shown;
  bool owned = false;
  bool lost = false;
  GRef<GDBusConnection> bus;
  guint object = 0;
  guint name = 0;

  ~FileManager()
  {
    if (name)
      g_bus_unown_name(name);
    if (object)
      g_dbus_connection_unregister_object(bus.get(), object);
  }
};

void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
  auto* manager = static_cast<FileManager*>(data);
  if (g_strcmp0(method, "ShowItems") == 0) {
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const char* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri))
      manager->shown.push_back(uri);
    g_variant_iter_free(uris);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

TEST(DesktopServices, RevealAsksTheFileManagerToShowTheItem)
{
  FileManager manager;
  manager.bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(manager.bus);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(fileManagerXML, nullptr);
  ASSERT_TRUE(node);
  GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
  manager.object =
      g_dbus_connection_register_object(manager.bus.get(), "/org/freedesktop/FileManager1",
                                        node->interfaces[0], &vtable, &manager, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  ASSERT_NE(manager.object, 0u);
  manager.name = g_bus_own_name_on_connection(
      manager.bus.get(), "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer data) {
        static_cast<FileManager*>(data)->owned = true;
      },
      +[](GDBusConnection*, const char*, gpointer data) {
        static_cast<FileManager*>(data)->lost = true;
      },
      &manager, nullptr);
  // Other tests on the same session bus play the file manager too; wait in the queue for the
  // name rather than talk to theirs.
  ASSERT_TRUE(test::spinUntil([&] { return manager.owned; }, 90))
      << "another process kept the file manager's name on this bus";

  test::TempDir temp;
  fs::path item = temp.write("My Notes é/data 100%.csv", "a,b\n");
  SystemDesktopServices().reveal(item.string());
  // Other tests on the same bus may reveal things while this one plays the file manager.
  GCharPtr expected(g_filename_to_uri(item.c_str(), nullptr, nullptr));
  EXPECT_TRUE(test::spinUntil(
      [&] {
        return std::find(manager.shown.begin(), manager.shown.end(), expected.get()) !=
               manager.shown.end();
      },
      10));
}

TEST(DesktopServices, OpensAFileInTheDefaultApplicationForItsType)
{
  test::TempDir temp;
  fs::path target = temp.write("picture.orzatest", "bytes");
  fs::path marker = temp.file("opened");
  fs::path viewer = temp.write("viewer.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + marker.string() +
                                                ".tmp\"\nmv \"" + marker.string() + ".tmp\" \"" +
                                                marker.string() + "\"\n");
  fs::permissions(viewer, fs::perms::owner_exec, fs::perm_options::add);

  // A type that only this test's application handles, made its default in the session's
  // private configuration, so nothing else on the desktop changes.
  fs::path applications = fs::path(g_get_user_data_dir()) / "applications";
  fs::path mimeapps = fs::path(g_get_user_config_dir()) / "mimeapps.list";
  if (fs::exists(mimeapps))
    GTEST_SKIP() << mimeapps << " exists; not overwriting it";
  fs::create_directories(applications);
  fs::path entry = applications / "orza-scheme-test-viewer.desktop";
  struct Removal {
    std::vector<fs::path> paths;
    ~Removal()
    {
      std::error_code ignored;
      for (const auto& path : paths)
        fs::remove(path, ignored);
    }
  } removal{{entry, mimeapps}};
  auto writeText = [](const fs::path& path, const std::string& text) {
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_TRUE(out) << path;
    fputs(text.c_str(), out);
    fclose(out);
  };
  writeText(entry,
            "[Desktop Entry]\nType=Application\nName=Orza Test Viewer\nExec=" + viewer.string() +
                " %f\nMimeType=application/x-orza-scheme-test;\n" + "NoDisplay=true\n");
  writeText(mimeapps, "[Default Applications]\n"
                      "application/x-orza-scheme-test=orza-scheme-test-viewer.desktop;\n");
  // GIO notices new application entries through file monitors.
  ASSERT_TRUE(test::spinUntil(
      [] {
        GRef<GAppInfo> app =
            adoptGRef(g_app_info_get_default_for_type("application/x-orza-scheme-test", FALSE));
        return app &&
               g_strcmp0(g_app_info_get_id(app.get()), "orza-scheme-test-viewer.desktop") == 0;
      },
      10));

  EXPECT_TRUE(SystemDesktopServices().openFileInDefaultApp(target.string(),
                                                           "application/x-orza-scheme-test"));
  EXPECT_TRUE(test::spinUntil([&] { return fs::exists(marker); }, 10));
  EXPECT_EQ(test::readFile(marker), target.string());

  EXPECT_FALSE(SystemDesktopServices().openFileInDefaultApp(
      target.string(), "application/x-orza-nothing-handles-this"));
}

} // namespace
} // namespace orza
