// The commands of a document window: contents, find, zoom, reload, reveal and print, their
// actions, the header-bar buttons and the actions' enabled state.

#include "Document/DocumentWindowController.h"

#include "App/MainMenu.h"
#include "App/MarkdownFiles.h"
#include "Document/DocumentController.h"
#include "Document/FindBarController.h"
#include "Document/MarkdownDocument.h"
#include "Render/DesktopServices.h"
#include "Render/RenderView.h"
#include "Support/GRefGtk.h"
#include "Support/Preferences.h"

#include <adwaita.h>

#include <string>
#include <vector>

namespace orza {
namespace {

using Weak = std::weak_ptr<DocumentWindowController>;
using Command = void (*)(DocumentWindowController&);

constexpr double kMaxZoom = 2.4;
constexpr double kMinZoom = 0.7;

// Each action holds its controller weakly: the window (and so the action) may outlive the
// controller for a moment while it closes.
struct ActionTarget {
  Weak controller;
  Command command;
};

void onActivate(GSimpleAction*, GVariant*, gpointer data)
{
  auto* target = static_cast<ActionTarget*>(data);
  if (auto controller = target->controller.lock())
    target->command(*controller);
}

void addAction(GActionMap* map, const char* name, Weak controller, Command command)
{
  GRef<GSimpleAction> action = adoptGRef(g_simple_action_new(name, nullptr));
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(onActivate),
      new ActionTarget{std::move(controller), command},
      [](gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); }, GConnectFlags(0));
  g_action_map_add_action(map, G_ACTION(action.get()));
}

void setEnabled(GActionMap* map, const char* name, bool enabled)
{
  if (GAction* action = g_action_map_lookup_action(map, name))
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

// Heap state for callbacks that carry the controller weakly through GLib.
struct WeakBox {
  Weak controller;
};

void freeWeakBox(gpointer data, GClosure*)
{
  delete static_cast<WeakBox*>(data);
}

// Whether the keyboard focus is in the find field, where Copy and Select All mean the field's
// own text rather than the page.
GtkWidget* focusInside(GtkWindow* window, GtkWidget* area)
{
  GtkWidget* focus = window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
  if (focus && (focus == area || gtk_widget_is_ancestor(focus, area)))
    return focus;
  return nullptr;
}

bool isMarkdownFile(GFile* file)
{
  GCharPtr path(g_file_get_path(file));
  if (!path)
    return false;
  if (MarkdownFiles::hasMarkdownExtension(path.get()))
    return true;
  GCharPtr type(g_content_type_guess(path.get(), nullptr, 0, nullptr));
  GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  return mime && MarkdownFiles::isMarkdownMimeType(mime.get());
}

gboolean onDrop(GtkDropTarget* target, const GValue* value, double, double, gpointer)
{
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST))
    return FALSE;
  std::vector<std::string> paths;
  for (GSList* l = static_cast<GSList*>(g_value_get_boxed(value)); l; l = l->next) {
    auto* file = static_cast<GFile*>(l->data);
    if (isMarkdownFile(file))
      paths.emplace_back(GCharPtr(g_file_get_path(file)).get());
  }
  if (paths.empty()) {
    gtk_widget_error_bell(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target)));
    return FALSE;
  }
  for (const std::string& path : paths)
    DocumentController::shared().openDocument(path);
  return TRUE;
}

void installDropTarget(GtkWidget* window)
{
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  g_signal_connect(target, "drop", G_CALLBACK(onDrop), nullptr);
  gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(target));
}

struct SelectionQuery {
  Weak controller;
};

void onSelectionEvaluated(GObject* source, GAsyncResult* result, gpointer data)
{
  std::unique_ptr<SelectionQuery> query(static_cast<SelectionQuery*>(data));
  GRef<JSCValue> value = adoptGRef(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
  auto controller = query->controller.lock();
  if (!controller || !value || !jsc_value_is_string(value.get()))
    return;
  GCharPtr text(jsc_value_to_string(value.get()));
  if (!text || !*text)
    return;
  FindBarController& bar = controller->findBar();
  bar.show();
  bar.setQuery(text.get());
  bar.find(false, true);
}

// Written even when unchanged: the next window opens at the zoom last chosen.
void applyZoom(WebKitWebView* view, double zoom)
{
  webkit_web_view_set_zoom_level(view, zoom);
  Preferences::setPageZoom(zoom);
}

void copySelection(DocumentWindowController& c)
{
  if (GtkWidget* focus = focusInside(c.window(), c.findBar().widget())) {
    gtk_widget_activate_action(focus, "clipboard.copy", nullptr);
    return;
  }
  webkit_web_view_execute_editing_command(c.renderView().webView(), WEBKIT_EDITING_COMMAND_COPY);
}

void selectAll(DocumentWindowController& c)
{
  if (GtkWidget* focus = focusInside(c.window(), c.findBar().widget())) {
    gtk_widget_activate_action(focus, "selection.select-all", nullptr);
    return;
  }
  webkit_web_view_execute_editing_command(c.renderView().webView(),
                                          WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

} // namespace

void DocumentWindowController::installActions()
{
  GtkWindow* win = window();
  if (!win || !G_IS_ACTION_MAP(win))
    return;
  auto* map = G_ACTION_MAP(win);
  Weak self = weak_from_this();
  if (GTK_IS_APPLICATION_WINDOW(win))
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(win), TRUE);
  const std::pair<const char*, Command> commands[] = {
      {"toggle-toc", [](DocumentWindowController& c) { c.toggleTOC(); }},
      {"show-find", [](DocumentWindowController& c) { c.showFind(); }},
      {"find-next", [](DocumentWindowController& c) { c.findNextMatch(); }},
      {"find-previous", [](DocumentWindowController& c) { c.findPreviousMatch(); }},
      {"use-selection-for-find", [](DocumentWindowController& c) { c.useSelectionForFind(); }},
      {"zoom-in", [](DocumentWindowController& c) { c.zoomInDocument(); }},
      {"zoom-out", [](DocumentWindowController& c) { c.zoomOutDocument(); }},
      {"actual-size", [](DocumentWindowController& c) { c.actualSizeDocument(); }},
      {"reload", [](DocumentWindowController& c) { c.reloadDocument(); }},
      {"reveal", [](DocumentWindowController& c) { c.revealInFinder(); }},
      {"print", [](DocumentWindowController& c) { c.printDocument(); }},
      {"copy", [](DocumentWindowController& c) { copySelection(c); }},
      {"select-all", [](DocumentWindowController& c) { selectAll(c); }},
      {"close", [](DocumentWindowController& c) { gtk_window_close(c.window()); }},
      {"fullscreen",
       [](DocumentWindowController& c) {
         if (gtk_window_is_fullscreen(c.window()))
           gtk_window_unfullscreen(c.window());
         else
           gtk_window_fullscreen(c.window());
       }},
      {"minimize", [](DocumentWindowController& c) { gtk_window_minimize(c.window()); }},
      {"maximize",
       [](DocumentWindowController& c) {
         if (gtk_window_is_maximized(c.window()))
           gtk_window_unmaximize(c.window());
         else
           gtk_window_maximize(c.window());
       }},
  };
  for (const auto& [name, command] : commands)
    addAction(map, name, self, command);

  findBar().setOnQueryChanged([self] {
    if (auto controller = self.lock())
      controller->updateActionStates();
  });
  // The zoom can change under us (the stored preference applied after this runs), and the
  // Contents title in the shared menu bar must follow whichever window is active.
  // A lambda in a member function may call the private updateActionStates.
  auto refresh = +[](GObject*, GParamSpec*, gpointer data) {
    if (auto controller = static_cast<WeakBox*>(data)->controller.lock())
      controller->updateActionStates();
  };
  g_signal_connect_data(renderView().webView(), "notify::zoom-level", G_CALLBACK(refresh),
                        new WeakBox{self}, freeWeakBox, GConnectFlags(0));
  g_signal_connect_data(win, "notify::is-active", G_CALLBACK(refresh), new WeakBox{self},
                        freeWeakBox, GConnectFlags(0));
  installDropTarget(GTK_WIDGET(win));
  updateActionStates();
}

void DocumentWindowController::buildHeaderButtons(GtkWidget* headerBar)
{
  GtkWidget* contents = gtk_button_new_from_icon_name("sidebar-show-symbolic");
  gtk_widget_set_tooltip_text(contents, "Show or hide the table of contents (Ctrl+Alt+S)");
  gtk_accessible_update_property(GTK_ACCESSIBLE(contents), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Contents", -1);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(contents), "win.toggle-toc");

  GtkWidget* find = gtk_button_new_from_icon_name("system-search-symbolic");
  gtk_widget_set_tooltip_text(find, "Find in document (Ctrl+F)");
  gtk_accessible_update_property(GTK_ACCESSIBLE(find), GTK_ACCESSIBLE_PROPERTY_LABEL, "Find", -1);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(find), "win.show-find");

  if (ADW_IS_HEADER_BAR(headerBar)) {
    adw_header_bar_pack_start(ADW_HEADER_BAR(headerBar), contents);
    adw_header_bar_pack_end(ADW_HEADER_BAR(headerBar), find);
  } else if (GTK_IS_HEADER_BAR(headerBar)) {
    gtk_header_bar_pack_start(GTK_HEADER_BAR(headerBar), contents);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(headerBar), find);
  }
}

void DocumentWindowController::updateActionStates()
{
  GtkWindow* win = window();
  if (!win || !G_IS_ACTION_MAP(win))
    return;
  auto* map = G_ACTION_MAP(win);
  setEnabled(map, "zoom-in", canZoomIn());
  setEnabled(map, "zoom-out", canZoomOut());
  setEnabled(map, "find-next", canFindAgain());
  setEnabled(map, "find-previous", canFindAgain());

  GtkApplication* app = gtk_window_get_application(win);
  if (app && gtk_application_get_active_window(app) == win)
    MainMenu::setContentsTitle(gtk_application_get_menubar(app), tocVisible());
}

void DocumentWindowController::toggleTOC()
{
  const bool visible = !tocVisible();
  setTOCVisibleFlag(visible);
  Preferences::setTOCVisible(visible);
  renderView().setTOCVisible(visible);
  updateActionStates();
}

void DocumentWindowController::showFind()
{
  findBar().show();
}
void DocumentWindowController::findNextMatch()
{
  findBar().find(false, false);
}
void DocumentWindowController::findPreviousMatch()
{
  findBar().find(true, false);
}

void DocumentWindowController::useSelectionForFind()
{
  webkit_web_view_evaluate_javascript(renderView().webView(), "window.ORZA && ORZA.selectedText()",
                                      -1, kPageScriptWorld, nullptr, nullptr, onSelectionEvaluated,
                                      new SelectionQuery{weak_from_this()});
}

void DocumentWindowController::zoomInDocument()
{
  WebKitWebView* view = renderView().webView();
  applyZoom(view, Preferences::zoomInStep(webkit_web_view_get_zoom_level(view)));
  updateActionStates();
}

void DocumentWindowController::zoomOutDocument()
{
  WebKitWebView* view = renderView().webView();
  applyZoom(view, Preferences::zoomOutStep(webkit_web_view_get_zoom_level(view)));
  updateActionStates();
}

void DocumentWindowController::actualSizeDocument()
{
  applyZoom(renderView().webView(), 1.0);
  updateActionStates();
}

void DocumentWindowController::reloadDocument()
{
  document().reloadFromDisk();
}

void DocumentWindowController::revealInFinder()
{
  if (const auto& path = document().filePath())
    DesktopServices::system().reveal(*path);
}

void DocumentWindowController::printDocument()
{
  runPrintDialog();
}

bool DocumentWindowController::canZoomIn() const
{
  return webkit_web_view_get_zoom_level(renderView().webView()) < kMaxZoom;
}

bool DocumentWindowController::canZoomOut() const
{
  return webkit_web_view_get_zoom_level(renderView().webView()) > kMinZoom;
}

bool DocumentWindowController::canFindAgain() const
{
  return !findBar().query().empty();
}

} // namespace orza
