#include "Document/FindBarController.h"

#include "Render/RenderView.h"
#include "Support/SignalConnection.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

namespace orza {
namespace {

constexpr const char* kCollapseToStart = "window.ORZA && ORZA.collapseSelectionToStart()";
// Parts of a big page that are not laid out yet are invisible to the engine's find; the page
// lays them out first. Sent ahead of each search on the same connection, so it runs before it.
constexpr const char* kRevealEverything = "window.ORZA && ORZA.revealEverything()";
constexpr const char* kRemoveSelection = "window.ORZA && ORZA.clearSelection()";
// When another program takes the primary selection, the engine collapses the page's selection
// to a caret at the end of the match instead of clearing it. A backward search from there finds
// the same match again, and a restart moves on to the next one. So the page remembers the last
// match found, and before each search a caret lying within it becomes that match again.
constexpr const char* kRememberMatch = "window.ORZA && ORZA.rememberMatch()";
constexpr const char* kRestoreMatch = "window.ORZA && ORZA.restoreMatch()";
constexpr const char* kNotFound = "Not found";
constexpr const char* kMatchOrdinal = "return window.ORZA ? ORZA.matchOrdinal(query) : 0;";

// "3 of 12" while a match is selected, "12 matches" when none is (the page changed under it).
std::string matchesText(unsigned ordinal, unsigned total)
{
  if (ordinal > 0)
    return std::to_string(std::min(ordinal, total)) + " of " + std::to_string(total);
  return total == 1 ? std::string("1 match") : std::to_string(total) + " matches";
}

} // namespace

struct FindBarController::Impl {
  GRef<GtkWidget> bar; // the GtkSearchBar; the window holds it too once placed
  GtkWidget* entry = nullptr;
  GtkWidget* status = nullptr;
  WebKitWebView* webView = nullptr; // weak: cleared by the weak pointer below
  // The page's connections, which end when it is replaced or this object goes.
  ScopedConnection foundText, failedToFindText, countedMatches, webProcessTerminated;
  // The query of every search sent to the engine, oldest first. The engine answers searches
  // in the order they were made, each with one "found-text" or "failed-to-find-text".
  std::deque<std::string> pending;
  // Restarted searches still waiting for their collapse script; counted as pending too.
  std::size_t collapsing = 0;
  // The query of every count sent to the engine, oldest first, answered in order by
  // "counted-matches"; and the page calls asking which match is selected, not answered yet.
  std::deque<std::string> counting;
  std::size_t askingOrdinal = 0;
  // What the bar knows of the current query: how many matches the page holds (for the query
  // named), and which of them is selected (0: none, or not known yet).
  std::string countedQuery;
  std::optional<unsigned> total;
  unsigned ordinal = 0;
  std::function<void()> onQueryChanged;
  std::function<void()> onResult;
  bool quiet = false; // set while the text is changed by setQuery

  static void setStatus(Impl& d, const std::string& text, bool error);
  static void showCount(Impl& d);
  static void onChanged(FindBarController& bar, GtkEditable*);
  static void onActivate(FindBarController& bar, GtkSearchEntry*);
  static void onNextMatch(FindBarController& bar, GtkSearchEntry*);
  static void onPreviousMatch(FindBarController& bar, GtkSearchEntry*);
  static void onStopSearch(FindBarController& bar, GtkSearchEntry*);
  static gboolean onKeyPressed(FindBarController& bar, GtkEventControllerKey*, guint keyval, guint,
                               GdkModifierType state);
  static void onPreviousClicked(FindBarController& bar, GtkButton*);
  static void onNextClicked(FindBarController& bar, GtkButton*);
  static void onDoneClicked(FindBarController& bar, GtkButton*);
  static void onFoundText(FindBarController& bar, WebKitFindController*, guint);
  static void onFailedToFindText(FindBarController& bar, WebKitFindController*);
  static void onCountedMatches(FindBarController& bar, WebKitFindController*, guint count);
  static void onOrdinal(FindBarController* bar, GObject* source, GAsyncResult* result,
                        std::string& query);
  static void onWebProcessTerminated(FindBarController& bar, WebKitWebView*,
                                     WebKitWebProcessTerminationReason);
  static void onCollapsed(FindBarController* bar, GObject* source, GAsyncResult* result,
                          std::string& query, bool& backwards);
};

// The error colour says "Not found"; every other status is dimmed.
void FindBarController::Impl::setStatus(Impl& d, const std::string& text, bool error)
{
  gtk_label_set_text(GTK_LABEL(d.status), text.c_str());
  if (error) {
    gtk_widget_remove_css_class(d.status, "dim-label");
    gtk_widget_add_css_class(d.status, "error");
  } else {
    gtk_widget_remove_css_class(d.status, "error");
    gtk_widget_add_css_class(d.status, "dim-label");
  }
}

// What the bar knows of the current query, once the engine has counted its matches.
void FindBarController::Impl::showCount(Impl& d)
{
  if (!d.total)
    return;
  if (*d.total == 0)
    setStatus(d, kNotFound, true);
  else
    setStatus(d, matchesText(d.ordinal, *d.total), false);
}

FindBarController::FindBarController() : impl_(std::make_unique<Impl>()) {}

// The window may keep the bar after this object is gone; its handlers then find no owner.
FindBarController::~FindBarController()
{
  setWebView(nullptr);
}

std::shared_ptr<FindBarController> FindBarController::create()
{
  auto controller = std::shared_ptr<FindBarController>(new FindBarController);
  controller->build();
  return controller;
}

void FindBarController::build()
{
  Impl& d = *impl_;
  d.bar = GRef<GtkWidget>(gtk_search_bar_new());

  d.entry = gtk_search_entry_new();
  g_object_set(d.entry, "placeholder-text", "Find in document", nullptr);
  gtk_search_entry_set_search_delay(GTK_SEARCH_ENTRY(d.entry), 0);
  gtk_widget_set_size_request(d.entry, 220, -1);
  gtk_editable_set_width_chars(GTK_EDITABLE(d.entry), 28);
  gtk_accessible_update_property(GTK_ACCESSIBLE(d.entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Find in document", -1);

  GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic");
  gtk_widget_set_tooltip_text(previous, "Previous match (Shift+Ctrl+G)");
  GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic");
  gtk_widget_set_tooltip_text(next, "Next match (Ctrl+G)");
  GtkWidget* navigation = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(navigation, "linked");
  gtk_box_append(GTK_BOX(navigation), previous);
  gtk_box_append(GTK_BOX(navigation), next);

  d.status = gtk_label_new("");
  gtk_widget_add_css_class(d.status, "dim-label");
  gtk_widget_add_css_class(d.status, "caption");

  GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_hexpand(spacer, TRUE);
  GtkWidget* done = gtk_button_new_with_label("Done");

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_hexpand(row, TRUE);
  gtk_box_append(GTK_BOX(row), d.entry);
  gtk_box_append(GTK_BOX(row), navigation);
  gtk_box_append(GTK_BOX(row), d.status);
  gtk_box_append(GTK_BOX(row), spacer);
  gtk_box_append(GTK_BOX(row), done);
  gtk_search_bar_set_child(GTK_SEARCH_BAR(d.bar.get()), row);
  // The entry is deliberately not connected to the bar: GtkSearchBar empties a connected
  // entry whenever it hides, and the query must survive closing the bar.
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(d.bar.get()), FALSE);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(d.bar.get()), FALSE);

  std::weak_ptr<FindBarController> self = weak_from_this();
  connectWeak<&Impl::onChanged>(GTK_EDITABLE(d.entry), "changed", self);
  connectWeak<&Impl::onActivate>(GTK_SEARCH_ENTRY(d.entry), "activate", self);
  connectWeak<&Impl::onNextMatch>(GTK_SEARCH_ENTRY(d.entry), "next-match", self);
  connectWeak<&Impl::onPreviousMatch>(GTK_SEARCH_ENTRY(d.entry), "previous-match", self);
  connectWeak<&Impl::onStopSearch>(GTK_SEARCH_ENTRY(d.entry), "stop-search", self);
  // Shift+Return must be seen before the entry turns it into a plain "activate", and Escape
  // before the search bar: with no entry connected to it, the bar's own key handling swallows
  // Escape and the entry never says "stop-search". So the keys of the field are taken on the
  // bar, on their way down to the field.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connectWeak<&Impl::onKeyPressed>(GTK_EVENT_CONTROLLER_KEY(keys), "key-pressed", self);
  gtk_widget_add_controller(d.bar.get(), keys);
  connectWeak<&Impl::onPreviousClicked>(GTK_BUTTON(previous), "clicked", self);
  connectWeak<&Impl::onNextClicked>(GTK_BUTTON(next), "clicked", self);
  connectWeak<&Impl::onDoneClicked>(GTK_BUTTON(done), "clicked", self);
}

GtkWidget* FindBarController::widget() const
{
  return impl_->bar.get();
}
GtkWidget* FindBarController::entry() const
{
  return impl_->entry;
}

void FindBarController::setWebView(WebKitWebView* webView)
{
  Impl& d = *impl_;
  if (d.webView == webView)
    return;
  d.foundText.reset();
  d.failedToFindText.reset();
  d.countedMatches.reset();
  d.webProcessTerminated.reset();
  if (d.webView)
    g_object_remove_weak_pointer(G_OBJECT(d.webView), reinterpret_cast<gpointer*>(&d.webView));
  d.webView = webView;
  d.pending.clear();
  d.collapsing = 0;
  d.counting.clear();
  d.askingOrdinal = 0;
  if (!webView)
    return;
  g_object_add_weak_pointer(G_OBJECT(webView), reinterpret_cast<gpointer*>(&d.webView));
  WebKitFindController* finder = webkit_web_view_get_find_controller(webView);
  std::weak_ptr<FindBarController> self = weak_from_this();
  d.foundText =
      ScopedConnection(finder, connectWeak<&Impl::onFoundText>(finder, "found-text", self));
  d.failedToFindText = ScopedConnection(
      finder, connectWeak<&Impl::onFailedToFindText>(finder, "failed-to-find-text", self));
  d.countedMatches = ScopedConnection(
      finder, connectWeak<&Impl::onCountedMatches>(finder, "counted-matches", self));
  d.webProcessTerminated = ScopedConnection(
      webView, connectWeak<&Impl::onWebProcessTerminated>(webView, "web-process-terminated", self));
}

void FindBarController::show()
{
  Impl& d = *impl_;
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(d.bar.get()), TRUE);
  if (gtk_widget_get_root(d.bar.get()))
    gtk_widget_grab_focus(d.entry);
  gtk_editable_select_region(GTK_EDITABLE(d.entry), 0, -1);
}

void FindBarController::close()
{
  Impl& d = *impl_;
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(d.bar.get()), FALSE);
  Impl::setStatus(d, "", false);
  if (d.webView && gtk_widget_get_root(d.bar.get()))
    gtk_widget_grab_focus(GTK_WIDGET(d.webView));
}

void FindBarController::find(bool backwards, bool restart)
{
  Impl& d = *impl_;
  if (!d.webView)
    return;
  std::string text = query();
  if (text != d.countedQuery) {
    d.countedQuery = text;
    d.total.reset();
    d.ordinal = 0;
    Impl::setStatus(d, "", false);
  }
  if (text.empty()) {
    Impl::setStatus(d, "", false);
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(d.webView));
    webkit_web_view_evaluate_javascript(d.webView, kRemoveSelection, -1, kPageScriptWorld, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  if (!isShown())
    show();
  webkit_web_view_evaluate_javascript(d.webView, kRevealEverything, -1, kPageScriptWorld, nullptr,
                                      nullptr, nullptr, nullptr);
  webkit_web_view_evaluate_javascript(d.webView, kRestoreMatch, -1, kPageScriptWorld, nullptr,
                                      nullptr, nullptr, nullptr);
  if (!restart) {
    d.pending.push_back(text);
    guint options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (backwards)
      options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    webkit_find_controller_search(webkit_web_view_get_find_controller(d.webView), text.c_str(),
                                  options, G_MAXUINT);
    return;
  }
  // Collapsing the page's selection to its start first makes the engine search from the
  // beginning of the current match, so a query that still matches there keeps it.
  ++d.collapsing;
  // Carries the bar weakly through the engine's round trip.
  WeakCallback<&Impl::onCollapsed> collapsed(weak_from_this(), std::move(text), backwards);
  webkit_web_view_evaluate_javascript(d.webView, kCollapseToStart, -1, kPageScriptWorld, nullptr,
                                      nullptr, collapsed.callback, collapsed.data);
}

void FindBarController::Impl::onCollapsed(FindBarController* bar, GObject* source,
                                          GAsyncResult* result, std::string& query, bool& backwards)
{
  // The script's outcome does not matter; the search runs either way.
  GRef<JSCValue> ignored = adoptGRef(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
  if (!bar)
    return;
  if (bar->impl_->collapsing > 0)
    --bar->impl_->collapsing;
  if (!bar->impl_->webView)
    return;
  // A query that changed meanwhile has its own search on the way; this one could only be
  // stale, so it is not sent at all.
  if (bar->query() != query)
    return;
  Impl& d = *bar->impl_;
  d.pending.push_back(query);
  guint options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
  if (backwards)
    options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
  webkit_find_controller_search(webkit_web_view_get_find_controller(d.webView), query.c_str(),
                                options, G_MAXUINT);
}

namespace {

void applyResult(FindBarController* bar, FindBarController::Impl& d, bool found,
                 const std::function<void(FindBarController::Impl&, bool)>& apply)
{
  // The engine reports a result without its query: pair it with the oldest search in flight.
  // Without one (an answer to someone else's search) there is nothing to attribute it to.
  if (d.pending.empty())
    return;
  std::string query = std::move(d.pending.front());
  d.pending.pop_front();
  if (query == bar->query())
    apply(d, found);
}

} // namespace

void FindBarController::Impl::onFoundText(FindBarController& self, WebKitFindController*, guint)
{
  FindBarController* bar = &self;
  Impl& d = *bar->impl_;
  if (d.webView)
    webkit_web_view_evaluate_javascript(d.webView, kRememberMatch, -1, kPageScriptWorld, nullptr,
                                        nullptr, nullptr, nullptr);
  bool current = false;
  applyResult(bar, d, true, [&current](Impl&, bool) { current = true; });
  // Sent after the match is selected, so the page sees it; a query counted already is not
  // counted again, only the selected match is asked for.
  if (current)
    bar->count(!d.total);
  if (d.onResult)
    d.onResult();
}

void FindBarController::Impl::onFailedToFindText(FindBarController& self, WebKitFindController*)
{
  FindBarController* bar = &self;
  Impl& d = *bar->impl_;
  applyResult(bar, d, false, [](Impl& d, bool) {
    d.total = 0;
    d.ordinal = 0;
    showCount(d);
  });
  if (d.onResult)
    d.onResult();
}

void FindBarController::Impl::onCountedMatches(FindBarController& self, WebKitFindController*,
                                               guint count)
{
  Impl& d = *self.impl_;
  // Answered in the order asked, like the searches.
  if (d.counting.empty())
    return;
  std::string query = std::move(d.counting.front());
  d.counting.pop_front();
  if (query == self.query() && query == d.countedQuery) {
    d.total = count;
    showCount(d);
  }
  if (d.onResult)
    d.onResult();
}

void FindBarController::Impl::onOrdinal(FindBarController* bar, GObject* source,
                                        GAsyncResult* result, std::string& query)
{
  GRef<JSCValue> value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, nullptr));
  if (!bar)
    return;
  Impl& d = *bar->impl_;
  if (d.askingOrdinal > 0)
    --d.askingOrdinal;
  if (query == bar->query() && query == d.countedQuery) {
    const double ordinal =
        value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : 0;
    d.ordinal = ordinal >= 1 && ordinal <= G_MAXUINT ? static_cast<unsigned>(ordinal) : 0;
    showCount(d);
  }
  if (d.onResult)
    d.onResult();
}

void FindBarController::Impl::onWebProcessTerminated(FindBarController& self, WebKitWebView*,
                                                     WebKitWebProcessTerminationReason)
{
  // Searches and counts sent to a process that died are never answered.
  self.impl_->pending.clear();
  self.impl_->counting.clear();
}

void FindBarController::count(bool recount)
{
  Impl& d = *impl_;
  const std::string text = query();
  if (!d.webView || text.empty())
    return;
  if (recount) {
    d.counting.push_back(text);
    webkit_find_controller_count_matches(webkit_web_view_get_find_controller(d.webView),
                                         text.c_str(), WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE,
                                         G_MAXUINT);
  }
  ++d.askingOrdinal;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "query", "s", text.c_str());
  WeakCallback<&Impl::onOrdinal> answered(weak_from_this(), text);
  webkit_web_view_call_async_javascript_function(
      d.webView, kMatchOrdinal, -1, g_variant_dict_end(&arguments), kPageScriptWorld, nullptr,
      nullptr, answered.callback, answered.data);
}

void FindBarController::pageChanged()
{
  Impl& d = *impl_;
  if (!isShown() || query().empty() || !d.total)
    return;
  // The text changed: the matches are counted again, and the selection, which an update in
  // place may have kept, is asked for again.
  d.ordinal = 0;
  count(true);
}

void FindBarController::Impl::onChanged(FindBarController& bar, GtkEditable*)
{
  Impl& d = *bar.impl_;
  if (!d.quiet)
    bar.find(false, true);
  if (d.onQueryChanged)
    d.onQueryChanged();
}

void FindBarController::Impl::onActivate(FindBarController& bar, GtkSearchEntry*)
{
  bar.find(false, false);
}

void FindBarController::Impl::onNextMatch(FindBarController& bar, GtkSearchEntry*)
{
  bar.find(false, false);
}

void FindBarController::Impl::onPreviousMatch(FindBarController& bar, GtkSearchEntry*)
{
  bar.find(true, false);
}

void FindBarController::Impl::onStopSearch(FindBarController& bar, GtkSearchEntry*)
{
  bar.close();
}

void FindBarController::Impl::onPreviousClicked(FindBarController& bar, GtkButton*)
{
  bar.find(true, false);
}

void FindBarController::Impl::onNextClicked(FindBarController& bar, GtkButton*)
{
  bar.find(false, false);
}

void FindBarController::Impl::onDoneClicked(FindBarController& bar, GtkButton*)
{
  bar.close();
}

gboolean FindBarController::Impl::onKeyPressed(FindBarController& bar, GtkEventControllerKey*,
                                               guint keyval, guint, GdkModifierType state)
{
  // Only the field's keys: Return on the Done button still presses it.
  GtkRoot* root = gtk_widget_get_root(bar.impl_->entry);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  if (!focus || (focus != bar.impl_->entry && !gtk_widget_is_ancestor(focus, bar.impl_->entry)))
    return FALSE;
  if (keyval == GDK_KEY_Escape &&
      (state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK)) == 0) {
    bar.close();
    return TRUE;
  }
  const bool isReturn =
      keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
  if (!isReturn)
    return FALSE;
  bar.find((state & GDK_SHIFT_MASK) != 0, false);
  return TRUE;
}

std::string FindBarController::query() const
{
  return gtk_editable_get_text(GTK_EDITABLE(impl_->entry));
}

void FindBarController::setQuery(const std::string& text)
{
  impl_->quiet = true;
  gtk_editable_set_text(GTK_EDITABLE(impl_->entry), text.c_str());
  impl_->quiet = false;
}

bool FindBarController::isShown() const
{
  return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(impl_->bar.get()));
}

std::string FindBarController::status() const
{
  return gtk_label_get_text(GTK_LABEL(impl_->status));
}

std::size_t FindBarController::pendingSearches() const
{
  return impl_->pending.size() + impl_->collapsing + impl_->counting.size() + impl_->askingOrdinal;
}

void FindBarController::setOnQueryChanged(std::function<void()> callback)
{
  impl_->onQueryChanged = std::move(callback);
}

void FindBarController::setOnResult(std::function<void()> callback)
{
  impl_->onResult = std::move(callback);
}

} // namespace orza
