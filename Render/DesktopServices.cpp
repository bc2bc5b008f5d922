/*
 * Hands URIs, files and folders to the desktop through GIO and the session bus, and sounds the
 * bell. Opening a URI and showing a file in the file manager finish in callbacks, each of which
 * owns the heap string passed to it; opening a file in its default application reports the outcome
 * to the caller directly. Showing a file falls back to opening its folder when the bus or the file
 * manager fails.
 */
#include "Render/DesktopServices.h"

#include "Support/GRefGtk.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"

#include <memory>

namespace orza {

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using LaunchContextPtr = std::unique_ptr<GAppLaunchContext, ObjectUnref>;

// Lets the launched application take the focus token of our display; none without a display.
LaunchContextPtr launchContext()
{
  GdkDisplay* display = gdk_display_get_default();
  if (!display)
    return {};
  return LaunchContextPtr(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
}

void onLaunchDefaultDone(GObject*, GAsyncResult* result, gpointer data)
{
  GCharPtr uri(static_cast<char*>(data));
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri_finish(result, GErrorOut(error)))
    ORZA_LOG(Log::app(), Log::Debug, "no default handler opened %s: %s", uri.get(), error->message);
}

void launchDefaultForURI(const char* uri)
{
  // The callback gets its own copy of the URI, because openContainingFolder frees its string as
  // soon as this returns.
  g_app_info_launch_default_for_uri_async(uri, launchContext().get(), nullptr, onLaunchDefaultDone,
                                          g_strdup(uri));
}

void openContainingFolder(const std::string& path)
{
  GRef<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
  GRef<GFile> parent = adoptGRef(g_file_get_parent(file.get()));
  // The root has no parent, so "/" opens itself; "/home/a/x.md" opens "/home/a".
  GCharPtr uri(g_file_get_uri(parent ? parent.get() : file.get()));
  launchDefaultForURI(uri.get());
}

void onShowItemsDone(GObject* source, GAsyncResult* result, gpointer data)
{
  std::unique_ptr<std::string> path(static_cast<std::string*>(data));
  GErrorPtr error;
  GRef<GVariant> reply = GRef<GVariant>::adopt(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, GErrorOut(error)));
  if (error) {
    ORZA_LOG(Log::app(), Log::Debug, "no file manager showed %s: %s", path->c_str(),
             error->message);
    openContainingFolder(*path);
  }
}

class SystemDesktopServices final : public DesktopServices {
public:
  void openURI(const std::string& uri) override { launchDefaultForURI(uri.c_str()); }

  bool openFileInDefaultApp(const std::string& path, const std::string& contentType) override
  {
    // FALSE also accepts handlers that take only local paths, not URIs.
    GRef<GAppInfo> app = adoptGRef(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
    if (!app)
      return false;
    GRef<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
    // A one-node list on the stack that borrows `file`; there is no list to free afterwards.
    GList files = {file.get(), nullptr, nullptr};
    GErrorPtr error;
    if (!g_app_info_launch(app.get(), &files, launchContext().get(), GErrorOut(error))) {
      ORZA_LOG(Log::app(), Log::Debug, "%s did not start for %s: %s", g_app_info_get_id(app.get()),
               path.c_str(), error->message);
      return false;
    }
    return true;
  }

  void reveal(const std::string& path) override
  {
    GRef<GDBusConnection> bus =
        GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) {
      openContainingFolder(path);
      return;
    }
    GRef<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    const char* uris[] = {uri.get(), nullptr};
    // "^as" reads the null-terminated array as an array of strings, and the last "s" is the
    // startup ID. The call takes over the floating variant, and -1 means the default timeout. The
    // path is copied because the reply arrives after this method has returned.
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onShowItemsDone, new std::string(path));
  }

  void beep() override
  {
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app)) {
      if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(app))) {
        // GTK's error-bell setting may keep this silent; the display's bell is for when there is
        // no active window.
        gtk_widget_error_bell(GTK_WIDGET(window));
        return;
      }
    }
    if (GdkDisplay* display = gdk_display_get_default())
      gdk_display_beep(display);
  }
};

} // namespace

DesktopServices& DesktopServices::system()
{
  g_assert(MainQueue::isMainThread());
  // Never deleted, so the reference stays valid until the process ends.
  static auto* services = new SystemDesktopServices;
  return *services;
}

} // namespace orza
