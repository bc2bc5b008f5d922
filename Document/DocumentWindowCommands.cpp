/*
 * Carries out what the user asks of a document window: window actions, key presses on the page and
 * dropped files end in methods here, which pass the work on to the page view, find bar, printer,
 * document or desktop held in targets_. The object is built first and its actions are installed
 * afterwards, because their handlers hold it weakly. Changes of zoom, search text or contents come
 * back through updateActionStates, which brings the actions into line. Once windowDestroyed has
 * run, the methods that need the window do nothing.
 */
#include "Document/DocumentWindowCommands.h"

#include "Document/DocumentPrinter.h"
#include "Document/FindBarController.h"
#include "Document/MarkdownDocument.h"
#include "Render/GRefWebKit.h"
#include "Render/RenderView.h"
#include "Support/DesktopServices.h"
#include "Support/MarkdownFiles.h"
#include "Support/Preferences.h"
#include "Support/SignalConnection.h"

#include <string>
#include <vector>

namespace orza {

namespace {

using Commands = DocumentWindowCommands;
using Method = void (Commands::*)();

// Each action holds the commands weakly: the window (and so the action) may outlive them for a
// moment while it closes.
template <Method M> void run(Commands& commands, GSimpleAction*, GVariant*)
{
  (commands.*M)();
}

// The method is a template argument, so each action gets a plain function of its own to connect
// and needs no closure beyond the weak reference.
template <Method M>
void addAction(GActionMap* map, const char* name, const std::weak_ptr<Commands>& commands)
{
  // The map takes its own reference when the action is added; this one is dropped on return.
  GRef<GSimpleAction> action = adoptGRef(g_simple_action_new(name, nullptr));
  connectWeak<&run<M>>(action.get(), "activate", commands);
  g_action_map_add_action(map, G_ACTION(action.get()));
}

void setEnabled(GActionMap* map, const char* name, bool enabled)
{
  if (GAction* action = g_action_map_lookup_action(map, name))
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

// Whether the keyboard focus is in the find field, where Copy and Select All mean the field's own
// text rather than the page.
GtkWidget* focusInside(GtkWindow* window, GtkWidget* area)
{
  // The focused widget is usually a child of the entry rather than the bar itself, so ancestors
  // are checked too. The widget is returned because the caller activates the action from there.
  GtkWidget* focus = window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
  if (focus && (focus == area || gtk_widget_is_ancestor(focus, area)))
    return focus;
  return nullptr;
}

// Decides by name alone, without reading the file: first the extension, then the type the system
// guesses from the name. A file with no local path, such as one on some remote locations, does not
// count.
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

// Opens the Markdown files among those dropped and leaves out the others: two notes and a picture
// open two documents. Only a drop with no Markdown file at all, or one that arrives after the
// commands are gone, is refused with the bell.
gboolean onDrop(Commands* commands, GtkDropTarget* target, const GValue* value, double, double)
{
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST))
    return FALSE;
  std::vector<std::string> paths;
  // The boxed value is a GSList of GFile that still belongs to the value, so nothing in it is
  // freed here. Files that pass the test have a path, so the string built from it is never made
  // from null.
  for (GSList* l = static_cast<GSList*>(g_value_get_boxed(value)); l; l = l->next) {
    auto* file = static_cast<GFile*>(l->data);
    if (isMarkdownFile(file))
      paths.emplace_back(GCharPtr(g_file_get_path(file)).get());
  }
  if (paths.empty() || !commands) {
    gtk_widget_error_bell(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target)));
    return FALSE;
  }
  commands->openDropped(paths);
  return TRUE;
}

void onSelectionEvaluated(Commands* commands, GObject* source, GAsyncResult* result)
{
  // The finish call comes before the check of the commands, so that the result is collected even
  // when they are gone. Errors are not asked for: a failed script gives null and ends below.
  GRef<JSCValue> value = adoptGRef(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
  // A page without its script answers with undefined rather than a string, and is ignored here.
  if (!commands || !value || !jsc_value_is_string(value.get()))
    return;
  GCharPtr text(jsc_value_to_string(value.get()));
  // With nothing selected, the find bar and its present query are left alone.
  if (!text || !*text)
    return;
  commands->findText(text.get());
}

void onZoomChanged(Commands& commands, WebKitWebView*, GParamSpec*)
{
  commands.updateActionStates();
}

// Handles a request for a given state, while toggleTOC can only flip it, hence the comparison.
// With the contents hidden, a request for true toggles them; a second request for true finds them
// shown and does nothing. A connected handler replaces the action's own default of storing the
// state, so that is left to updateActionStates.
void onContentsStateChanged(Commands& commands, GSimpleAction* action, GVariant* state)
{
  if (state && g_variant_is_of_type(state, G_VARIANT_TYPE_BOOLEAN) &&
      g_variant_get_boolean(state) != commands.tocVisible())
    commands.toggleTOC();
}

// Ctrl+Home and Ctrl+End on the page go to its top and its end. The engine takes Home and End
// alone for that, but does nothing with Ctrl+End on a page that cannot be edited; seen before
// the engine sees them, both go through the page script, which also lays out the end of a big
// page before going there.
gboolean onPageKeyPressed(Commands& commands, GtkEventControllerKey*, guint keyval, guint,
                          GdkModifierType state)
{
  // Other modifier bits, such as Caps Lock, are masked out so they do not spoil the comparison.
  // Ctrl+Shift+End does not match and goes on to the engine.
  const auto modifiers = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK);
  if (modifiers != GDK_CONTROL_MASK)
    return FALSE;
  if (keyval == GDK_KEY_Home || keyval == GDK_KEY_KP_Home)
    commands.scrollToEdge(false);
  else if (keyval == GDK_KEY_End || keyval == GDK_KEY_KP_End)
    commands.scrollToEdge(true);
  else
    return FALSE;
  return TRUE;
}

// Written even when unchanged: the next window opens at the zoom last chosen.
void applyZoom(WebKitWebView* view, double zoom)
{
  webkit_web_view_set_zoom_level(view, zoom);
  Preferences::setPageZoom(zoom);
}

} // namespace

DocumentWindowCommands::DocumentWindowCommands(Targets targets) : targets_(std::move(targets)) {}

std::shared_ptr<DocumentWindowCommands> DocumentWindowCommands::install(Targets targets,
                                                                        bool tocVisible)
{
  // The shared pointer must exist before installActions runs: weak_from_this would give an empty
  // reference inside the constructor, and every action would be dead.
  auto commands = std::shared_ptr<Commands>(new Commands(std::move(targets)));
  // Set before the actions are installed, because "contents-visible" takes its first state from
  // it.
  commands->tocVisible_ = tocVisible;
  commands->installActions();
  return commands;
}

void DocumentWindowCommands::windowDestroyed()
{
  // The other targets stay, so only what goes through the window is switched off.
  targets_.window = nullptr;
}

void DocumentWindowCommands::installActions()
{
  GtkWindow* win = targets_.window;
  if (!win || !G_IS_ACTION_MAP(win))
    return;
  auto* map = G_ACTION_MAP(win);
  std::weak_ptr<Commands> self = weak_from_this();
  addAction<&Commands::toggleTOC>(map, "toggle-toc", self);
  addAction<&Commands::showFind>(map, "show-find", self);
  addAction<&Commands::findNextMatch>(map, "find-next", self);
  addAction<&Commands::findPreviousMatch>(map, "find-previous", self);
  addAction<&Commands::useSelectionForFind>(map, "use-selection-for-find", self);
  addAction<&Commands::zoomInDocument>(map, "zoom-in", self);
  addAction<&Commands::zoomOutDocument>(map, "zoom-out", self);
  addAction<&Commands::actualSizeDocument>(map, "actual-size", self);
  addAction<&Commands::reloadDocument>(map, "reload", self);
  addAction<&Commands::revealInFileManager>(map, "reveal", self);
  addAction<&Commands::printDocument>(map, "print", self);
  addAction<&Commands::copySelection>(map, "copy", self);
  addAction<&Commands::selectAll>(map, "select-all", self);
  addAction<&Commands::closeWindow>(map, "close", self);
  addAction<&Commands::toggleFullscreen>(map, "fullscreen", self);
  addAction<&Commands::minimize>(map, "minimize", self);
  addAction<&Commands::toggleMaximized>(map, "maximize", self);

  // Besides the plain "toggle-toc", this action carries a state, so that a menu item can show a
  // check mark.
  GRef<GSimpleAction> contents = adoptGRef(g_simple_action_new_stateful(
      "contents-visible", nullptr, g_variant_new_boolean(tocVisible_)));
  connectWeak<&onContentsStateChanged>(contents.get(), "change-state", self);
  g_action_map_add_action(map, G_ACTION(contents.get()));

  // Held weakly like the actions, so the find bar's callback does not keep the commands alive.
  targets_.findBar->setOnQueryChanged([self] {
    if (auto commands = self.lock())
      commands->updateActionStates();
  });
  // The zoom can change under us (the stored preference applied after this runs).
  connectWeak<&onZoomChanged>(targets_.renderView->webView(), "notify::zoom-level", self);

  GtkEventController* keys = gtk_event_controller_key_new();
  // The capture phase runs from the toplevel down, so this controller sees a key before the page's
  // own handling does.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connectWeak<&onPageKeyPressed>(GTK_EVENT_CONTROLLER_KEY(keys), "key-pressed", self);
  gtk_widget_add_controller(GTK_WIDGET(targets_.renderView->webView()), keys);

  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  connectWeak<&onDrop>(target, "drop", self);
  gtk_widget_add_controller(GTK_WIDGET(win), GTK_EVENT_CONTROLLER(target));
  // The actions start out enabled; this first pass turns off those that cannot be used yet, such
  // as "find-next" with an empty query.
  updateActionStates();
}

void DocumentWindowCommands::updateActionStates()
{
  GtkWindow* win = targets_.window;
  if (!win || !G_IS_ACTION_MAP(win))
    return;
  auto* map = G_ACTION_MAP(win);
  setEnabled(map, "zoom-in", canZoomIn());
  setEnabled(map, "zoom-out", canZoomOut());
  setEnabled(map, "find-next", canFindAgain());
  setEnabled(map, "find-previous", canFindAgain());
  if (GAction* contents = g_action_map_lookup_action(map, "contents-visible")) {
    GRef<GVariant> state = adoptGRef(g_action_get_state(contents));
    // Setting the state directly does not emit "change-state", so this cannot come back through
    // onContentsStateChanged and toggle again.
    if (!state || g_variant_get_boolean(state.get()) != tocVisible_)
      g_simple_action_set_state(G_SIMPLE_ACTION(contents), g_variant_new_boolean(tocVisible_));
  }
}

// Records a visibility that is already in force: unlike toggleTOC, it neither tells the page nor
// stores the preference.
void DocumentWindowCommands::setTOCVisibleFlag(bool visible)
{
  tocVisible_ = visible;
  updateActionStates();
}

void DocumentWindowCommands::toggleTOC()
{
  const bool visible = !tocVisible_;
  tocVisible_ = visible;
  Preferences::setTOCVisible(visible);
  targets_.renderView->setTOCVisible(visible);
  updateActionStates();
}

void DocumentWindowCommands::showFind()
{
  targets_.findBar->show();
}

void DocumentWindowCommands::findNextMatch()
{
  targets_.findBar->find(false, false);
}

void DocumentWindowCommands::findPreviousMatch()
{
  targets_.findBar->find(true, false);
}

void DocumentWindowCommands::useSelectionForFind()
{
  // The script's answer arrives later, when the commands may be gone; the callback is then given
  // null in their place.
  WeakCallback<&onSelectionEvaluated> evaluated(weak_from_this());
  webkit_web_view_evaluate_javascript(targets_.renderView->webView(),
                                      "window.ORZA && ORZA.selectedText()", -1, kPageScriptWorld,
                                      nullptr, nullptr, evaluated.callback, evaluated.data);
}

// The bar is shown and given its text before the search starts, since find takes no text of its
// own.
void DocumentWindowCommands::findText(const std::string& text)
{
  FindBarController& bar = *targets_.findBar;
  bar.show();
  bar.setQuery(text);
  bar.find(false, true);
}

void DocumentWindowCommands::scrollToEdge(bool end)
{
  targets_.renderView->scrollToEdge(end);
}

void DocumentWindowCommands::zoomInDocument()
{
  WebKitWebView* view = targets_.renderView->webView();
  // Steps from the view's present level rather than a stored one, so a zoom changed elsewhere is
  // the starting point.
  applyZoom(view, Preferences::zoomInStep(webkit_web_view_get_zoom_level(view)));
  updateActionStates();
}

void DocumentWindowCommands::zoomOutDocument()
{
  WebKitWebView* view = targets_.renderView->webView();
  applyZoom(view, Preferences::zoomOutStep(webkit_web_view_get_zoom_level(view)));
  updateActionStates();
}

void DocumentWindowCommands::actualSizeDocument()
{
  applyZoom(targets_.renderView->webView(), 1.0);
  updateActionStates();
}

void DocumentWindowCommands::reloadDocument()
{
  targets_.document->reloadFromDisk();
}

void DocumentWindowCommands::revealInFileManager()
{
  // An untitled document has no path, and nothing happens.
  if (const auto& path = targets_.document->filePath())
    targets_.desktop->reveal(*path);
}

void DocumentWindowCommands::printDocument()
{
  if (!targets_.window) {
    return;
  }
  // The page first makes itself ready for paper; it shows itself as before once the job is done
  // or the dialog was cancelled.
  std::weak_ptr<DocumentWindowCommands> weak = weak_from_this();
  // By the time the page is ready the window may have closed, so both the commands and the window
  // are checked again before the dialog opens.
  targets_.renderView->preparePrint([weak] {
    auto self = weak.lock();
    if (!self || !self->targets_.window)
      return;
    // The print job can outlast the window. Holding the page weakly lets it go meanwhile, and
    // there is then nothing to restore.
    std::weak_ptr<RenderView> view = self->targets_.renderView->weak_from_this();
    self->targets_.printer->runDialog(self->targets_.window, [view] {
      if (auto page = view.lock())
        page->endPrint();
    });
  });
}

void DocumentWindowCommands::copySelection()
{
  // The action is activated from the focused widget, so the field's own "clipboard.copy" answers;
  // the engine's command would copy the page's selection instead.
  if (GtkWidget* focus = focusInside(targets_.window, targets_.findBar->widget())) {
    gtk_widget_activate_action(focus, "clipboard.copy", nullptr);
    return;
  }
  webkit_web_view_execute_editing_command(targets_.renderView->webView(),
                                          WEBKIT_EDITING_COMMAND_COPY);
}

void DocumentWindowCommands::selectAll()
{
  if (GtkWidget* focus = focusInside(targets_.window, targets_.findBar->widget())) {
    gtk_widget_activate_action(focus, "selection.select-all", nullptr);
    return;
  }
  webkit_web_view_execute_editing_command(targets_.renderView->webView(),
                                          WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

void DocumentWindowCommands::closeWindow()
{
  // Closing, unlike destroying, emits "close-request", which is where the window's size is
  // remembered.
  if (targets_.window)
    gtk_window_close(targets_.window);
}

void DocumentWindowCommands::toggleFullscreen()
{
  if (!targets_.window)
    return;
  if (gtk_window_is_fullscreen(targets_.window))
    gtk_window_unfullscreen(targets_.window);
  else
    gtk_window_fullscreen(targets_.window);
}

void DocumentWindowCommands::minimize()
{
  if (targets_.window)
    gtk_window_minimize(targets_.window);
}

void DocumentWindowCommands::toggleMaximized()
{
  if (!targets_.window)
    return;
  if (gtk_window_is_maximized(targets_.window))
    gtk_window_unmaximize(targets_.window);
  else
    gtk_window_maximize(targets_.window);
}

// Each file is opened separately and in the order dropped, with an empty fragment so that no
// heading is sought.
void DocumentWindowCommands::openDropped(const std::vector<std::string>& paths)
{
  for (const std::string& path : paths)
    if (targets_.openDocument)
      targets_.openDocument(path, {});
}

bool DocumentWindowCommands::canZoomIn() const
{
  // Strictly less, so the action is disabled at the last step as well as beyond it. The steps must
  // be in ascending order and not empty for this and canZoomOut to hold.
  return webkit_web_view_get_zoom_level(targets_.renderView->webView()) <
         Preferences::zoomSteps().back();
}

bool DocumentWindowCommands::canZoomOut() const
{
  return webkit_web_view_get_zoom_level(targets_.renderView->webView()) >
         Preferences::zoomSteps().front();
}

bool DocumentWindowCommands::canFindAgain() const
{
  // Depends on the query alone, not on whether it has matches, so a search without results can be
  // repeated.
  return !targets_.findBar->query().empty();
}

} // namespace orza
