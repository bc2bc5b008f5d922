/*
 * Hands URIs and files to other programs and rings the bell, through GIO, D-Bus and GTK. Opening a
 * URI and revealing a file are asynchronous: the call returns at once, a failure reaches just the
 * debug log, and a failed reveal falls back to opening the containing folder. Opening a file in
 * its default application is the exception, as it reports to its caller whether the launch worked.
 * The application is used for the bell alone.
 */
#include "Desktop/SystemDesktopServices.h"

#include "Support/GRef.h"
#include "Support/Log.h"

#include <gtk/gtk.h>

#include <memory>

namespace orza {

namespace {

// Lets the launched application take the focus token of our display; none without a display.
GRef<GAppLaunchContext> launchContext()
{
  GdkDisplay* display = gdk_display_get_default();
  if (!display)
    return {};
  return adoptGRef(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
}

void onLaunchDefaultDone(GObject*, GAsyncResult* result, gpointer data)
{
  // Takes over the copy made by launchDefaultForURI, which had to outlive the caller's string.
  GCharPtr uri(static_cast<char*>(data));
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri_finish(result, GErrorOut(error)))
    ORZA_LOG(Log::app(), Log::Debug, "no default handler opened %s: %s", uri.get(), error->message);
}

void launchDefaultForURI(const char* uri)
{
  g_app_info_launch_default_for_uri_async(uri, launchContext().get(), nullptr, onLaunchDefaultDone,
                                          g_strdup(uri));
}

void openContainingFolder(const std::string& path)
{
  GRef<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
  GRef<GFile> parent = adoptGRef(g_file_get_parent(file.get()));
  GCharPtr uri(g_file_get_uri(parent ? parent.get() : file.get()));
  launchDefaultForURI(uri.get());
}

void onShowItemsDone(GObject* source, GAsyncResult* result, gpointer data)
{
  // Owns the string reveal() allocated, on success and on failure alike.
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

} // namespace

SystemDesktopServices::SystemDesktopServices(GtkApplication* application)
{
  // GLib records the address of this field, so the object must stay where it is until the
  // destructor clears the reference.
  g_weak_ref_init(&application_, application);
}

SystemDesktopServices::~SystemDesktopServices()
{
  g_weak_ref_clear(&application_);
}

void SystemDesktopServices::openURI(const std::string& uri)
{
  launchDefaultForURI(uri.c_str());
}

bool SystemDesktopServices::openFileInDefaultApp(const std::string& path,
                                                 const std::string& contentType)
{
  GRef<GAppInfo> app = adoptGRef(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
  if (!app)
    return false;
  GRef<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
  // A one-element list on the stack: the launch only reads it, so there is nothing to free.
  GList files = {file.get(), nullptr, nullptr};
  GErrorPtr error;
  if (!g_app_info_launch(app.get(), &files, launchContext().get(), GErrorOut(error))) {
    ORZA_LOG(Log::app(), Log::Debug, "%s did not start for %s: %s", g_app_info_get_id(app.get()),
             path.c_str(), error->message);
    return false;
  }
  return true;
}

void SystemDesktopServices::reveal(const std::string& path)
{
  // Waits for the connection to the session bus; the call to the file manager below does not wait.
  GRef<GDBusConnection> bus =
      GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    openContainingFolder(path);
    return;
  }
  GRef<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  // The "^as" format reads up to the null entry and copies the strings, so the array may go when
  // this method returns.
  const char* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, onShowItemsDone, new std::string(path));
}

void SystemDesktopServices::beep()
{
  // Yields a strong reference, or null once the application is gone, so it cannot vanish while its
  // window rings. Without an active window the display beeps instead.
  GRef<GObject> application = adoptGRef(static_cast<GObject*>(g_weak_ref_get(&application_)));
  if (application && GTK_IS_APPLICATION(application.get())) {
    if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(application.get()))) {
      gtk_widget_error_bell(GTK_WIDGET(window));
      return;
    }
  }
  if (GdkDisplay* display = gdk_display_get_default())
    gdk_display_beep(display);
}

} // namespace orza
