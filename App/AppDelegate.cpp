#include "App/AppDelegate.h"

#include "App/GRefAdw.h"
#include "App/GraphicsSetup.h"
#include "App/MainMenu.h"
#include "App/MenuFollow.h"
#include "App/PageWarmUp.h"
#include "Desktop/SystemDesktopServices.h"
#include "Document/DocumentController.h"
#include "Document/DocumentFile.h"
#include "Document/DocumentWindow.h"
#include "Document/DocumentWindowController.h"
#include "Document/MarkdownDocument.h"
#include "Render/RenderView.h"
#include "Render/WebContext.h"
#include "Render/WebViewPool.h"
#include "Support/AppVersion.h"
#include "Support/Log.h"
#include "Support/ReadingPlaceStore.h"
#include "Support/SignalConnection.h"
#include "Support/Translation.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

// The application class: libadwaita's, with the web process started first. Of everything on the
// way to the first page the web process takes longest to be ready (the sandbox, its own
// libraries, its display and script engine), so it is started as soon as GTK has opened the
// display, ahead of libadwaita's styles, the menus, the first window and the document's
// conversion, which all happen while it boots. Only the primary instance starts up, so a
// second `orza FILE` that hands its file over starts no web process.
struct _OrzaApplication {
  AdwApplication parent;
};

G_DECLARE_FINAL_TYPE(OrzaApplication, orza_application, ORZA, APPLICATION, AdwApplication)
G_DEFINE_FINAL_TYPE(OrzaApplication, orza_application, ADW_TYPE_APPLICATION)

static void orza_application_startup(GApplication* app)
{
  gtk_init(); // GtkApplication's own startup finds it done
  orza::Log::signposter().event("display-open");
  orza::WebContext::shared();
  orza::GraphicsSetup::restoreDrivers();
  orza::WebViewPool::shared().prewarm();
  // GTK has read its debug flags, and the web process has started with them.
  orza::GraphicsSetup::restoreEnvironment();
  G_APPLICATION_CLASS(orza_application_parent_class)->startup(app);
}

static void orza_application_class_init(OrzaApplicationClass* klass)
{
  G_APPLICATION_CLASS(klass)->startup = orza_application_startup;
}

static void orza_application_init(OrzaApplication*) {}

namespace orza::AppDelegate {

const char* const kCredits = "Fast, lightweight Markdown viewer.\n\n"
                             "Markdown: cmark-gfm (BSD-2-Clause)\n"
                             "Syntax highlighting: highlight.js (BSD-3-Clause)";

namespace {

AdwApplication* gApplication = nullptr; // weak; cleared when the application is finalized

// What one application owns: the desktop its windows act on and its documents. Freed with the
// application.
struct AppState {
  explicit AppState(GtkApplication* app) : desktop(app), documents(app, desktop) {}
  SystemDesktopServices desktop;
  DocumentController documents;
};

constexpr const char* kStateKey = "orza-app-state";

AppState* stateOf(gpointer app)
{
  return app ? static_cast<AppState*>(g_object_get_data(G_OBJECT(app), kStateKey)) : nullptr;
}

DocumentController& documentsOf(gpointer app)
{
  return stateOf(app)->documents;
}

GtkWindow* activeWindow()
{
  return gApplication ? gtk_application_get_active_window(GTK_APPLICATION(gApplication)) : nullptr;
}

// The application quits when its last window closes, as GTK applications do. Until the first
// window exists something else must keep it alive: the read of a document given at launch, an
// alert about a file that could not be read, or the Open dialog.
void holdApplication()
{
  if (gApplication)
    g_application_hold(G_APPLICATION(gApplication));
}

void releaseApplication()
{
  if (gApplication)
    g_application_release(G_APPLICATION(gApplication));
}

// Keeps the application alive while `window` is shown (a dialog that is not one of the
// application's windows).
void holdWhileShown(GtkWindow* window)
{
  holdApplication();
  g_object_weak_ref(
      G_OBJECT(window), [](gpointer, GObject*) { releaseApplication(); }, nullptr);
}

void holdForAlerts()
{
  // An unreadable file is reported in an alert; without a document window it would vanish
  // with the application a moment after it appeared.
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    GRef<GObject> item = adoptGRef(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (ADW_IS_MESSAGE_DIALOG(item.get()) && gtk_widget_get_visible(GTK_WIDGET(item.get())))
      holdWhileShown(GTK_WINDOW(item.get()));
  }
}

// `path` may end in "#heading" (see DocumentFile::target).
void openPath(const std::string& path)
{
  holdApplication();
  const DocumentFile::Target target = DocumentFile::target(path);
  documentsOf(gApplication)
      .openDocumentAt(target.path, target.fragment, [](std::shared_ptr<MarkdownDocument> document) {
        if (!document)
          holdForAlerts();
        releaseApplication();
      });
}

// GLib makes no local file of a "file:" URI with a fragment; the fragment is the heading.
std::optional<std::string> pathOfFileURIWithFragment(const char* uri)
{
  const char* hash = uri ? std::strchr(uri, '#') : nullptr;
  if (!hash || g_ascii_strncasecmp(uri, "file:", 5) != 0)
    return std::nullopt;
  const std::string file(uri, hash);
  GCharPtr path(g_filename_from_uri(file.c_str(), nullptr, nullptr));
  GCharPtr fragment(g_uri_unescape_string(hash + 1, nullptr));
  if (!path || !fragment)
    return std::nullopt;
  return std::string(path.get()) + "#" + fragment.get();
}

// The Open dialog keeps the application alive while it is up; DocumentController shows it
// without telling us when it closes, so watch the toplevel windows instead: the dialog counts
// as long as any toplevel other than the application's own windows is visible.
bool anyToplevelVisible()
{
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    GRef<GObject> item = adoptGRef(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (gtk_widget_get_visible(GTK_WIDGET(item.get())))
      return true;
  }
  return false;
}

void showOpenDialogHeld()
{
  holdApplication();
  documentsOf(gApplication).showOpenDialog(activeWindow());
  // Poll gently: the dialog's own response starts a document read that finishes a moment after
  // the dialog is gone, and that read holds the application itself once it has a window.
  // Two quiet ticks in a row are needed, so a read that is just finishing gets its window up.
  auto* quietTicks = new int(0);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 250,
      [](gpointer data) -> gboolean {
        int& quiet = *static_cast<int*>(data);
        quiet = anyToplevelVisible() ? 0 : quiet + 1;
        if (quiet < 2)
          return G_SOURCE_CONTINUE;
        releaseApplication();
        return G_SOURCE_REMOVE;
      },
      quietTicks, [](gpointer data) { delete static_cast<int*>(data); });
}

GtkWindow* newestDocumentWindow()
{
  auto documents = documentsOf(gApplication).documents();
  for (auto it = documents.rbegin(); it != documents.rend(); ++it)
    if (const auto& controller = (*it)->windowController())
      if (GtkWindow* window = controller->window())
        return window;
  return activeWindow();
}

void onAbout(GSimpleAction*, GVariant*, gpointer)
{
  showAbout();
}

void onShortcuts(GSimpleAction*, GVariant*, gpointer)
{
  gtk_window_present(MainMenu::makeShortcutsWindow(activeWindow()));
}

// The next window opens at the size of the one the reader worked in last. A window that closes
// on its own stores its size as it goes; every other way out (Quit, the session ending, a
// signal) closes the windows without asking them, so the frontmost document window's size is
// stored here first. GTK lists an application's windows most recently focused first.
void rememberFrontWindow(GtkApplication* app)
{
  for (GList* l = gtk_application_get_windows(app); l; l = l->next) {
    GtkWindow* window = GTK_WINDOW(l->data);
    if (gtk_widget_has_css_class(GTK_WIDGET(window), "orza-document")) {
      DocumentWindow::rememberSize(window);
      return;
    }
  }
}

void quit(GApplication* app)
{
  rememberFrontWindow(GTK_APPLICATION(app));
  // Closing every window first lets each one tear down (watchers, web views) in order.
  GList* windows = g_list_copy(gtk_application_get_windows(GTK_APPLICATION(app)));
  for (GList* l = windows; l; l = l->next)
    gtk_window_destroy(GTK_WINDOW(l->data));
  g_list_free(windows);
  g_application_quit(app);
}

void onQuit(GSimpleAction*, GVariant*, gpointer app)
{
  quit(G_APPLICATION(app));
}

// The session is about to end (the session manager asks first), or the system ends the
// program with a signal, as a session that ends without a session manager does.
void onQueryEnd(GtkApplication* app, gpointer)
{
  rememberFrontWindow(app);
}

gboolean onTerminationSignal(gpointer app)
{
  quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

// Whatever ended the main loop, the windows still open (the session manager's "stop" quits
// without closing them) leave their size behind. The places of the windows closed are written
// on the work queue; the process must not end before.
void onShutdown(GApplication* app, gpointer)
{
  rememberFrontWindow(GTK_APPLICATION(app));
  ReadingPlaceStore::flush();
}

void onOpen(GSimpleAction*, GVariant*, gpointer)
{
  showOpenDialogHeld();
}

void onOpenRecent(GSimpleAction*, GVariant* target, gpointer)
{
  if (target && g_variant_is_of_type(target, G_VARIANT_TYPE_STRING))
    openPath(g_variant_get_string(target, nullptr));
}

void onClearRecent(GSimpleAction*, GVariant*, gpointer)
{
  MainMenu::clearRecentFiles();
}

void addActions(GApplication* app)
{
  const GActionEntry entries[] = {
      {"about", onAbout, nullptr, nullptr, nullptr, {}},
      {"shortcuts", onShortcuts, nullptr, nullptr, nullptr, {}},
      {"quit", onQuit, nullptr, nullptr, nullptr, {}},
      {"open", onOpen, nullptr, nullptr, nullptr, {}},
      {"open-recent", onOpenRecent, "s", nullptr, nullptr, {}},
      {"clear-recent", onClearRecent, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app), entries, G_N_ELEMENTS(entries), app);
}

void onStartup(GApplication* app, gpointer)
{
  Log::signposter().event("startup");
  addActions(app);
  MainMenu::install(GTK_APPLICATION(app));
  MenuFollow::install(GTK_APPLICATION(app));
  g_signal_connect(app, "query-end", G_CALLBACK(onQueryEnd), nullptr);
  // The launch spare is left cold: a document given at launch takes it at once, and a sample
  // ahead of it would only delay it. Every later spare has time to get ready.
  WebViewPool::shared().setPrepare([](RenderView& view) { PageWarmUp::prepare(view); });
  ORZA_LOG(Log::app(), Log::Default, "Orza %s launching", AppVersion::full().c_str());
}

void onActivate(GApplication*, gpointer)
{
  if (GtkWindow* window = newestDocumentWindow()) {
    gtk_window_present(window);
    return;
  }
  showOpenDialogHeld();
}

void onOpenFiles(GApplication*, GFile** files, int count, const char*, gpointer)
{
  Log::signposter().event("open");
  for (int i = 0; i < count; ++i) {
    GCharPtr path(g_file_get_path(files[i]));
    if (path) {
      openPath(path.get());
      continue;
    }
    GCharPtr uri(g_file_get_uri(files[i]));
    if (auto local = pathOfFileURIWithFragment(uri.get())) {
      openPath(*local);
      continue;
    }
    // Only local files can be watched and re-read; anything else is refused quietly.
    g_debug("not a local file: %s", uri.get());
  }
  if (count > 0 && !gtk_application_get_windows(GTK_APPLICATION(gApplication)))
    if (GtkWindow* window = activeWindow())
      gtk_window_present(window);
}

// --version is answered by the process it was given to, without reaching a running instance.
int onHandleLocalOptions(GApplication*, GVariantDict* options, gpointer)
{
  if (g_variant_dict_contains(options, "version")) {
    std::printf("Orza %s\n", AppVersion::summary().c_str());
    return 0;
  }
  return -1; // carry on
}

void addCommandLine(GApplication* app)
{
  const GOptionEntry entries[] = {{"version", 'V', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
                                   _("Print the version and exit"), nullptr},
                                  {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  g_application_add_main_option_entries(app, entries);
  // TRANSLATORS: the command line's arguments in --help; FILE is the word the summary uses.
  g_application_set_option_context_parameter_string(app, _("[FILE…]"));
  g_application_set_option_context_summary(
      app, _("Shows each Markdown FILE in a window of its own, in the running Orza when there is "
             "one.\nA FILE may end in #heading to open the document at that heading, as in\n"
             "notes.md#install. Without a FILE, Orza asks for one."));
  g_signal_connect(app, "handle-local-options", G_CALLBACK(onHandleLocalOptions), nullptr);
}

} // namespace

AdwApplication* create(const char* applicationId, GApplicationFlags extraFlags)
{
  g_set_application_name("Orza");
  // g_application_run names the program after argv[0], but only when it runs; without a name
  // GtkRecentManager writes an entry with no command line, which GLib 2.74 then crashes on
  // when the list is read back.
  if (!g_get_prgname())
    g_set_prgname("orza");
  auto flags = GApplicationFlags(G_APPLICATION_HANDLES_OPEN | extraFlags);
  auto* app = ADW_APPLICATION(g_object_new(orza_application_get_type(), "application-id",
                                           applicationId, "flags", flags, nullptr));
  gApplication = app;
  // The application id's resource path holds the page's own style sheet, which GTK would
  // otherwise load as the application's widget style; Orza keeps no GTK resources there.
  g_application_set_resource_base_path(G_APPLICATION(app), nullptr);
  g_object_set_data_full(G_OBJECT(app), kStateKey, new AppState(GTK_APPLICATION(app)),
                         [](gpointer state) { delete static_cast<AppState*>(state); });
  g_object_weak_ref(
      G_OBJECT(app),
      [](gpointer, GObject* gone) {
        if (gApplication == reinterpret_cast<AdwApplication*>(gone))
          gApplication = nullptr;
      },
      nullptr);
  addCommandLine(G_APPLICATION(app));
  g_signal_connect(app, "startup", G_CALLBACK(onStartup), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), nullptr);
  g_signal_connect(app, "open", G_CALLBACK(onOpenFiles), nullptr);
  g_signal_connect(app, "shutdown", G_CALLBACK(onShutdown), nullptr);
  // Tells the session manager, where there is one, that Orza wants to hear the session end.
  g_object_set(app, "register-session", TRUE, nullptr);
  return app;
}

int run(int argc, char** argv)
{
  GRef<AdwApplication> app = adoptGRef(create());
  // Held by the main loop for the life of the process; a signal quits as Quit does.
  for (int signal : {SIGTERM, SIGHUP})
    g_unix_signal_add(signal, onTerminationSignal, app.get());
  return g_application_run(G_APPLICATION(app.get()), argc, argv);
}

AdwApplication* application()
{
  return gApplication;
}

DocumentController& documents(AdwApplication* app)
{
  return documentsOf(app ? app : gApplication);
}

GtkWindow* showAbout()
{
  auto* about = ADW_ABOUT_WINDOW(adw_about_window_new());
  adw_about_window_set_application_name(about, "Orza");
  adw_about_window_set_application_icon(about, "app.orza.Orza");
  const std::string number = AppVersion::marketing() + "." + AppVersion::commitHash();
  // TRANSLATORS: %s is the version number, as in "Version 0.1.0.1a2b3c4".
  GCharPtr version(g_strdup_printf(_("Version %s"), number.c_str()));
  adw_about_window_set_version(about, version.get());

  // The window shows the first paragraph of kCredits as its comments and the libraries as
  // credits and legal notes.
  adw_about_window_set_comments(about, _("Fast, lightweight Markdown viewer."));
  const char* libraries[] = {_("Markdown: cmark-gfm (BSD-2-Clause)"),
                             _("Syntax highlighting: highlight.js (BSD-3-Clause)"),
                             _("Math typesetting: KaTeX (MIT)"),
                             _("Diagrams: mermaid (MIT)"),
                             _("Emoji shortcodes: gemoji (MIT)"),
                             nullptr};
  adw_about_window_add_credit_section(about, _("Built with"), libraries);
  adw_about_window_add_legal_section(about, "cmark-gfm", nullptr, GTK_LICENSE_BSD, nullptr);
  adw_about_window_add_legal_section(about, "highlight.js", nullptr, GTK_LICENSE_BSD_3, nullptr);
  adw_about_window_add_legal_section(about, "KaTeX", nullptr, GTK_LICENSE_MIT_X11, nullptr);
  adw_about_window_add_legal_section(about, "mermaid", nullptr, GTK_LICENSE_MIT_X11, nullptr);
  adw_about_window_add_legal_section(about, "gemoji", nullptr, GTK_LICENSE_MIT_X11, nullptr);
  // TRANSLATORS: your names, one a line, shown in the About window's credits.
  const char* translators = _("translator-credits");
  if (g_strcmp0(translators, "translator-credits") != 0)
    adw_about_window_set_translator_credits(about, translators);

  if (GtkWindow* parent = activeWindow())
    gtk_window_set_transient_for(GTK_WINDOW(about), parent);
  if (gApplication)
    gtk_window_set_application(GTK_WINDOW(about), GTK_APPLICATION(gApplication));
  gtk_window_present(GTK_WINDOW(about));
  return GTK_WINDOW(about);
}

} // namespace orza::AppDelegate
