/*
 * Keeps an application's menu bar in step with its windows through GObject signals. A change of
 * active window moves two connections to the new window, rebuilds the window list and refreshes
 * both titles; windows being added, removed or retitled rebuild just the list. Those two
 * connections are the state kept between calls, stored as data on the application under one key.
 * The list is computed afresh from GTK each time, so there is no copy to keep in step. Choosing an
 * entry only presents the window; the mark moves once GTK reports the new active window.
 */
#include "App/MenuFollow.h"

#include "App/MainMenu.h"
#include "Support/GRef.h"
#include "Support/SignalConnection.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

namespace orza::MenuFollow {
namespace {

// The connections to the active window, replaced whenever another window becomes active.
// Kept on the application and freed with it.
struct Following {
  ScopedConnection activeContents;
  ScopedConnection activeFullscreen;
};

constexpr const char* kFollowingKey = "orza-menu-following";

// The contents item of the menu bar names what choosing it does in the active window, so it
// follows that window's "contents-visible" state.
void showContentsTitle(GtkApplication* app, GtkWindow* window)
{
  // Without an action group there is no state to read, and the item keeps the title it had.
  if (!window || !G_IS_ACTION_GROUP(window))
    return;
  GRef<GVariant> state =
      adoptGRef(g_action_group_get_action_state(G_ACTION_GROUP(window), "contents-visible"));
  // The state is null when the window has no such action or the action is stateless; then too the
  // title stays.
  if (state && g_variant_is_of_type(state.get(), G_VARIANT_TYPE_BOOLEAN))
    MainMenu::setContentsTitle(gtk_application_get_menubar(app),
                               g_variant_get_boolean(state.get()));
}

void onContentsStateChanged(GActionGroup* window, const char*, GVariant*, gpointer app)
{
  // The state can change in a window that is not in front, and the one menu bar must not take its
  // title from there.
  if (GTK_WINDOW(window) == gtk_application_get_active_window(GTK_APPLICATION(app)))
    showContentsTitle(GTK_APPLICATION(app), GTK_WINDOW(window));
}

bool isDocumentWindow(GtkWindow* window)
{
  return window && gtk_widget_has_css_class(GTK_WIDGET(window), "orza-document");
}

// The Window menu lists the document windows by title in the order they opened (their ids
// count up), and marks the active one through the state of "app.show-window".
void showWindowList(GtkApplication* app)
{
  // GTK returns its windows with the most recently focused first, an order that changes with every
  // switch. Sorting by id undoes that: windows met as 3, 1, 2 are listed as 1, 2, 3.
  std::vector<MainMenu::WindowEntry> entries;
  for (GList* l = gtk_application_get_windows(app); l; l = l->next) {
    GtkWindow* window = GTK_WINDOW(l->data);
    if (!isDocumentWindow(window) || !GTK_IS_APPLICATION_WINDOW(window))
      continue;
    const char* title = gtk_window_get_title(window);
    entries.push_back(
        {title ? title : "", gtk_application_window_get_id(GTK_APPLICATION_WINDOW(window))});
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.id < b.id; });
  MainMenu::setWindows(gtk_application_get_menubar(app), entries);

  GtkWindow* active = gtk_application_get_active_window(app);
  // Ids of windows added to an application start at 1, so 0 marks no entry when the active window
  // is absent or is not a document window.
  const guint32 current = isDocumentWindow(active) && GTK_IS_APPLICATION_WINDOW(active)
                              ? gtk_application_window_get_id(GTK_APPLICATION_WINDOW(active))
                              : 0;
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app), "show-window");
  // Sets the state directly, without a "change-state" request, and takes over the floating
  // variant.
  if (action)
    g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_uint32(current));
}

void onShowWindow(GSimpleAction*, GVariant* target, gpointer app)
{
  if (!target || !g_variant_is_of_type(target, G_VARIANT_TYPE_UINT32))
    return;
  // The id may belong to a window that has closed since the menu was filled; the lookup then gives
  // null and nothing happens.
  if (GtkWindow* window =
          gtk_application_get_window_by_id(GTK_APPLICATION(app), g_variant_get_uint32(target)))
    gtk_window_present(window);
}

void onWindowTitleChanged(GtkWindow*, GParamSpec*, gpointer app)
{
  showWindowList(GTK_APPLICATION(app));
}

void onWindowAdded(GtkApplication* app, GtkWindow* window, gpointer)
{
  // Tied to the application's life as well as the window's, so the handler cannot run with a dead
  // `app`.
  g_signal_connect_object(window, "notify::title", G_CALLBACK(onWindowTitleChanged), app,
                          GConnectFlags(0));
  showWindowList(app);
}

void onWindowRemoved(GtkApplication* app, GtkWindow*, gpointer)
{
  showWindowList(app);
}

// The full-screen item names what choosing it does in the active window.
void onFullscreenChanged(GtkWindow* window, GParamSpec*, gpointer app)
{
  if (window == gtk_application_get_active_window(GTK_APPLICATION(app)))
    MainMenu::setFullscreenTitle(gtk_application_get_menubar(GTK_APPLICATION(app)),
                                 gtk_window_is_fullscreen(window));
}

void onActiveWindowChanged(GtkApplication* app, GParamSpec*, gpointer)
{
  auto* state = static_cast<Following*>(g_object_get_data(G_OBJECT(app), kFollowingKey));
  if (!state)
    return;
  GtkWindow* window = gtk_application_get_active_window(app);
  // The old window is let go before the early return below, so it is dropped even when no window
  // is active.
  state->activeContents.reset();
  state->activeFullscreen.reset();
  showWindowList(app);
  if (!window)
    return;
  state->activeFullscreen = ScopedConnection(
      window, g_signal_connect_object(window, "notify::fullscreened",
                                      G_CALLBACK(onFullscreenChanged), app, GConnectFlags(0)));
  // The signal reports later changes only, so the title for the state the window is already in is
  // set by a direct call.
  onFullscreenChanged(window, nullptr, app);
  if (!G_IS_ACTION_GROUP(window))
    return;
  state->activeContents = ScopedConnection(
      window, g_signal_connect_object(window, "action-state-changed::contents-visible",
                                      G_CALLBACK(onContentsStateChanged), app, GConnectFlags(0)));
  showContentsTitle(app, window);
}

} // namespace

void install(GtkApplication* app)
{
  const GActionEntry entries[] = {
      {"show-window", onShowWindow, "u", "uint32 0", nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app), entries, G_N_ELEMENTS(entries), app);
  // Must be in place before the first signal, since onActiveWindowChanged does nothing without it.
  g_object_set_data_full(G_OBJECT(app), kFollowingKey, new Following,
                         [](gpointer state) { delete static_cast<Following*>(state); });
  g_signal_connect(app, "notify::active-window", G_CALLBACK(onActiveWindowChanged), nullptr);
  g_signal_connect(app, "window-added", G_CALLBACK(onWindowAdded), nullptr);
  g_signal_connect(app, "window-removed", G_CALLBACK(onWindowRemoved), nullptr);
}

} // namespace orza::MenuFollow
