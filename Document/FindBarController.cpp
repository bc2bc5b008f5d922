#include "Document/FindBarController.h"

#include "Render/RenderView.h"
#include "Support/SignalConnection.h"
#include "Support/Translation.h"

#include <algorithm>

namespace orza {
namespace {

constexpr const char* kRemoveSelection = "window.ORZA && ORZA.clearSelection()";
// When another program takes the primary selection, the engine collapses the page's selection
// to a caret at the end of the match instead of clearing it. A backward search from there finds
// the same match again, and a restart moves on to the next one. So the page remembers the last
// match found, and before each search a caret lying within it becomes that match again. Sent
// ahead of each search on the same connection, so it runs before it.
constexpr const char* kRestoreMatch = "window.ORZA && ORZA.restoreMatch()";
// The page searches its own text (see the page script's find module): the engine's find lays
// out every part of a long page that it passes.
constexpr const char* kFind = "return ORZA.find(query, backwards !== 0, restart !== 0);";
// How many matches of the query the page holds, and which of them is selected, without moving
// the selection: after the page changed under the bar.
constexpr const char* kCount = "return ORZA.countMatches(query);";
constexpr const char* kNotFound = N_("Not found");

// "3 of 12" while a match is selected, "12 matches" when none is (the page changed under it).
std::string matchesText(std::uint32_t ordinal, std::uint32_t total)
{
  if (ordinal > 0) {
    // TRANSLATORS: the find bar's count: the selected match and how many there are.
    GCharPtr text(
        g_strdup_printf(ngettext("%u of %u", "%u of %u", total), std::min(ordinal, total), total));
    return text.get();
  }
  GCharPtr text(g_strdup_printf(ngettext("%u match", "%u matches", total), total));
  return text.get();
}

} // namespace

struct FindBarController::Impl {
  GRef<GtkWidget> bar; // the GtkSearchBar; the window holds it too once placed
  GtkWidget* entry = nullptr;
  GtkWidget* status = nullptr;
  WebKitWebView* webView = nullptr; // weak: cleared by the weak pointer below
  // Searches sent to the page whose answer has not come yet; each answer carries its query.
  std::size_t pending = 0;
  Matches matches;
  std::function<void()> onQueryChanged;
  std::function<void()> onResult;
  bool quiet = false; // set while the text is changed by setQuery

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
  static void onAnswered(FindBarController* bar, GObject* source, GAsyncResult* result,
                         std::string& query);
  static void setStatus(Impl& d, const std::string& text, bool error);
  void ask(const std::weak_ptr<FindBarController>& self, const char* body, GVariant* arguments,
           std::string query);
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

// Sends a page call whose answer is { ordinal, count } for `query`.
void FindBarController::Impl::ask(const std::weak_ptr<FindBarController>& self, const char* body,
                                  GVariant* arguments, std::string query)
{
  ++pending;
  // The engine copies the values and never sinks a floating reference: held here for the call.
  const GRef<GVariant> held(arguments);
  // Carries the bar weakly through the page's round trip; the engine answers every call, also
  // when the web process died.
  WeakCallback<&Impl::onAnswered> answered(self, std::move(query));
  webkit_web_view_call_async_javascript_function(webView, body, -1, held.get(), kPageScriptWorld,
                                                 nullptr, nullptr, answered.callback,
                                                 answered.data);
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
  g_object_set(d.entry, "placeholder-text", _("Find in document"), nullptr);
  gtk_search_entry_set_search_delay(GTK_SEARCH_ENTRY(d.entry), 0);
  gtk_widget_set_size_request(d.entry, 220, -1);
  gtk_editable_set_width_chars(GTK_EDITABLE(d.entry), 28);
  gtk_accessible_update_property(GTK_ACCESSIBLE(d.entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 _("Find in document"), -1);

  GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic");
  gtk_widget_set_tooltip_text(previous, _("Previous match (Shift+Ctrl+G)"));
  GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic");
  gtk_widget_set_tooltip_text(next, _("Next match (Ctrl+G)"));
  GtkWidget* navigation = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(navigation, "linked");
  gtk_box_append(GTK_BOX(navigation), previous);
  gtk_box_append(GTK_BOX(navigation), next);

  d.status = gtk_label_new("");
  gtk_widget_add_css_class(d.status, "dim-label");
  gtk_widget_add_css_class(d.status, "caption");

  GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_hexpand(spacer, TRUE);
  GtkWidget* done = gtk_button_new_with_label(_("Done"));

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
  if (d.webView)
    g_object_remove_weak_pointer(G_OBJECT(d.webView), reinterpret_cast<gpointer*>(&d.webView));
  d.webView = webView;
  if (webView)
    g_object_add_weak_pointer(G_OBJECT(webView), reinterpret_cast<gpointer*>(&d.webView));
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
  if (text.empty()) {
    d.matches = {};
    Impl::setStatus(d, "", false);
    webkit_web_view_evaluate_javascript(d.webView, kRemoveSelection, -1, kPageScriptWorld, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  if (!isShown())
    show();
  webkit_web_view_evaluate_javascript(d.webView, kRestoreMatch, -1, kPageScriptWorld, nullptr,
                                      nullptr, nullptr, nullptr);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "query", "s", text.c_str());
  g_variant_dict_insert(&arguments, "backwards", "i", backwards ? 1 : 0);
  g_variant_dict_insert(&arguments, "restart", "i", restart ? 1 : 0);
  d.ask(weak_from_this(), kFind, g_variant_dict_end(&arguments), std::move(text));
}

void FindBarController::pageChanged()
{
  Impl& d = *impl_;
  if (!d.webView || !isShown() || query().empty() || status().empty())
    return;
  // The text changed: the matches are counted again, and the selection, which an update in
  // place may have kept, is asked for again.
  std::string text = query();
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "query", "s", text.c_str());
  d.ask(weak_from_this(), kCount, g_variant_dict_end(&arguments), std::move(text));
}

void FindBarController::Impl::onAnswered(FindBarController* bar, GObject* source,
                                         GAsyncResult* result, std::string& query)
{
  GRef<JSCValue> value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, nullptr));
  if (!bar)
    return;
  Impl& d = *bar->impl_;
  if (d.pending > 0)
    --d.pending;
  // An answer for a query the field no longer holds has nothing to say about it.
  if (query == bar->query()) {
    // { ordinal, count }: which of the page's matches is selected (0: none), of how many.
    d.matches = {};
    if (value && jsc_value_is_object(value.get())) {
      auto number = [&](const char* name) {
        GRef<JSCValue> field = adoptGRef(jsc_value_object_get_property(value.get(), name));
        return field && jsc_value_is_number(field.get())
                   ? static_cast<std::uint32_t>(jsc_value_to_double(field.get()))
                   : 0u;
      };
      d.matches = {number("ordinal"), number("count")};
    }
    if (d.matches.count == 0)
      Impl::setStatus(d, _(kNotFound), true);
    else
      Impl::setStatus(d, matchesText(d.matches.ordinal, d.matches.count), false);
  }
  if (d.onResult)
    d.onResult();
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

FindBarController::Matches FindBarController::matches() const
{
  return impl_->matches;
}

std::size_t FindBarController::pendingSearches() const
{
  return impl_->pending;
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
